// Device-library AES and RSA through the host stand-in (OpenSSL underneath).
// Argument: the test data folder.
import * as std from "std";
import { commonClass } from "../../build/commonClass.so";
import { eq, done, fromHex, toHex } from "./check.mjs";

const c = new commonClass();
const data = scriptArgs[1];

// NIST CAVP records: { section, KEY, IV, PLAINTEXT, CIPHERTEXT }.
function cavp(name) {
  const out = [];
  let section = "", rec = null;
  for (const raw of std.loadFile(`${data}/aes/${name}`).split("\n")) {
    const line = raw.replace(/\r$/, "");
    if (line.startsWith("[")) section = line;
    const m = /^(\w+) = (\w*)$/.exec(line);
    if (!m) continue;
    if (m[1] === "COUNT") out.push(rec = { section });
    else rec[m[1]] = m[2];
  }
  return out;
}

let cbc = 0, ecb = 0;
for (const kind of ["GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"]) {
  for (const r of cavp(`CBC${kind}128.rsp`)) {
    const what = `CBC${kind} ${r.section}`;
    if (r.section === "[ENCRYPT]")
      eq(toHex(c.aes128CbcEncrypt(fromHex(r.PLAINTEXT), fromHex(r.KEY), fromHex(r.IV))), r.CIPHERTEXT, what);
    else
      eq(toHex(c.aes128CbcDecrypt(fromHex(r.CIPHERTEXT), fromHex(r.KEY), fromHex(r.IV))), r.PLAINTEXT, what);
    cbc++;
  }
  // The ECB operations cipher one block: the single-block records.
  for (const r of cavp(`ECB${kind}128.rsp`).filter((r) => r.PLAINTEXT.length === 32)) {
    const what = `ECB${kind} ${r.section}`;
    if (r.section === "[ENCRYPT]")
      eq(toHex(c.aes128EcbEncrypt(fromHex(r.PLAINTEXT), fromHex(r.KEY))), r.CIPHERTEXT, what);
    else
      eq(toHex(c.aes128EcbDecrypt(fromHex(r.CIPHERTEXT), fromHex(r.KEY))), r.PLAINTEXT, what);
    ecb++;
  }
}
eq(cbc > 500 && ecb > 500, true, `${cbc} CBC and ${ecb} ECB records`);

// CBC over data that is not whole blocks: the tail is left as zeros.
const partial = c.aes128CbcEncrypt(new Array(20).fill(1), new Array(16).fill(2), new Array(16).fill(3));
eq([partial.length, partial.slice(16)], [20, [0, 0, 0, 0]], "partial block not written");

// RSA with the fixture key (PKCS#1 v1.5).
const rsa = `${data}/host/rsa`;
const msg = std.loadFile(`${rsa}/msg.txt`);
const text = (ab) => (ab === null ? null : String.fromCharCode(...new Uint8Array(ab)));
const pkcs1 = std.loadFile(`${rsa}/rsa2048_pkcs1.pem`);
const pkcs8 = std.loadFile(`${rsa}/rsa2048_pkcs8.pem`);
const b64 = std.loadFile(`${rsa}/ct_v15.b64`).trim();
const ctBytes = new Uint8Array(fromHex(std.loadFile(`${rsa}/ct_v15.hex`).trim()));
eq(text(c.stringRsaDecrypt(b64, pkcs1)), msg, "Base64 ciphertext, PKCS#1 key");
eq(text(c.stringRsaDecrypt(b64, pkcs8)), msg, "Base64 ciphertext, PKCS#8 key");
eq(text(c.arrayBufferRsaDecrypt(ctBytes.buffer, pkcs8)), msg, "ArrayBuffer ciphertext");

// Failures give null: another key, a corrupted ciphertext, garbage.
const dir = c.systemWithRes("mktemp -d /tmp/commonclass-e2e-rsa.XXXXXX", 256).trim();
c.system(`openssl genrsa -out ${dir}/k.pem 1024 2>/dev/null && ` +
         `openssl pkey -in ${dir}/k.pem -pubout -out ${dir}/p.pem && : > ${dir}/empty && ` +
         `openssl pkeyutl -encrypt -pubin -inkey ${dir}/p.pem -in ${dir}/empty -out ${dir}/empty.ct`);
const other = std.loadFile(`${dir}/k.pem`);
eq(c.stringRsaDecrypt(b64, other), null, "another key");
const corrupt = ctBytes.slice();
corrupt[100] ^= 1;
eq(c.arrayBufferRsaDecrypt(corrupt.buffer, pkcs8), null, "corrupted ciphertext");
eq(c.stringRsaDecrypt("not base64", pkcs8), null, "text that does not decode");
eq(c.stringRsaDecrypt(`${b64}\u0000`, pkcs8), null, "Base64 text with a NUL");
eq(c.arrayBufferRsaDecrypt(new ArrayBuffer(3), pkcs8), null, "wrong length");
eq(c.stringRsaDecrypt(b64, "not a key"), null, "not a key");

// An empty plaintext is an empty ArrayBuffer, not null.
const emptyCt = c.binfile_2base64(`${dir}/empty.ct`);
const empty = c.stringRsaDecrypt(emptyCt, other);
eq([empty instanceof ArrayBuffer, empty.byteLength], [true, 0], "empty plaintext");

c.system(`rm -rf ${dir}`);
done("ciphers");
