// Encrypts a file with AES-128 (ECB, PKCS#7 padding; the module's own
// engine), decrypts the result back and checks it against the original.
//   build/qjs examples/encrypt_file.mjs [FILE [KEYFILE]]
// KEYFILE holds the key as its first 16 bytes (for example made with
// `head -c 16 /dev/urandom > my.key`); without it a throwaway key is drawn
// from /dev/urandom and kept in memory only. Without FILE a sample file is
// made. The encrypted and decrypted copies go to a temporary folder, which is
// removed at the end. Exits 1 when the round trip does not give the original.
import { commonClass } from "../build/commonClass.so";
import { fail, hex, readBytes, writeBytes } from "./util.mjs";

const c = new commonClass();

const dir = c.systemWithRes("umask 077 && mktemp -d", 4096).trim();
if (!dir) fail("cannot create a temporary folder");
try {
  let file = scriptArgs[1];
  if (!file) {
    file = `${dir}/sample.txt`;
    c.system(`seq 1 2000 > '${file}'`);
  }
  const keyFile = scriptArgs[2];
  const key = keyFile ? readBytes(keyFile, 16) : readBytes("/dev/urandom", 16);
  if (key.byteLength < 16) fail(`${keyFile} holds fewer than 16 bytes`);

  const plain = readBytes(file);
  writeBytes(`${dir}/data.enc`, c.aes128Pkcs7PaddingEncode(plain, key));

  // The decoder decrypts the buffer it is given in place; this one was just
  // read from the file, so nothing else is using it.
  const sealed = readBytes(`${dir}/data.enc`);
  const sealedSize = sealed.byteLength;
  const opened = c.aes128Pkcs7PaddingDecode(sealed, key);
  writeBytes(`${dir}/data.dec`, opened);

  const original = hex(c.md5HashFile(file) ?? []);
  const roundTrip = hex(c.md5HashFile(`${dir}/data.dec`) ?? []);
  print(`${file}: ${plain.byteLength} bytes, encrypted ${sealedSize} bytes, decrypted ${opened.byteLength} bytes`);
  print(`md5 original ${original}, after the round trip ${roundTrip}`);
  if (!original || original !== roundTrip) fail("the decrypted file differs from the original");
  print("round trip OK");
} finally {
  c.system(`rm -rf '${dir}'`);
}
