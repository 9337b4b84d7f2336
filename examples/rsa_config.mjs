// Decrypts an RSA-encrypted configuration value with the unit's private key.
//   build/qjs examples/rsa_config.mjs KEY.pem VALUE.b64
// KEY.pem is the private key (PEM, no pass phrase); VALUE.b64 holds the
// value's ciphertext as Base64 text, as a configuration file would carry it
// (RSA with PKCS#1 v1.5 padding, e.g. `openssl pkeyutl -encrypt`). The value
// is treated as a secret: the script reports its size, never its text.
// Without arguments it makes a throwaway key and an encrypted random value
// with the openssl command in a temporary folder, and checks the result.
import { commonClass } from "../build/commonClass.so";
import { fail, readText, utf8 } from "./util.mjs";

const c = new commonClass();

/**
 * Decrypts the value; its bytes, or a failure for a wrong key or a damaged
 * ciphertext.
 * @param {string} keyPath
 * @param {string} valuePath
 */
function decryptValue(keyPath, valuePath) {
  const plain = c.stringRsaDecrypt(readText(valuePath).trim(), readText(keyPath));
  return plain ?? fail(`${valuePath} does not decrypt with the key in ${keyPath}`);
}

if (scriptArgs.length > 1) {
  const value = decryptValue(scriptArgs[1], scriptArgs[2] ?? "");
  print(`configuration value decrypted: ${value.byteLength} bytes (not shown)`);
} else {
  // The folder is private to this user (mktemp -d makes it 0700) and removed
  // at the end, key included.
  const dir = c.systemWithRes("mktemp -d", 4096).trim();
  if (!dir) fail("cannot create a temporary folder");
  try {
    const made = c.system(
      `cd '${dir}' && umask 077 && ` +
      "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null && " +
      "openssl pkey -in key.pem -pubout -out pub.pem && " +
      "openssl rand -hex 16 | tr -d '\\n' > value && " +
      "openssl pkeyutl -encrypt -pubin -inkey pub.pem -pkeyopt rsa_padding_mode:pkcs1 -in value | " +
      "openssl base64 -A > value.b64");
    if (made !== 0) fail(`openssl could not make the sample (status ${made})`);

    const value = decryptValue(`${dir}/key.pem`, `${dir}/value.b64`);
    const ok = utf8(value) === readText(`${dir}/value`);
    print(`sample value decrypted: ${value.byteLength} bytes, ${ok ? "matches" : "DIFFERS FROM"} the value encrypted`);
    if (!ok) fail("the decrypted value differs");
  } finally {
    c.system(`rm -rf '${dir}'`);
  }
}
