// The PKCS#7 methods of the real module against OpenSSL-made ciphertexts.
// Argument: the test data folder.
import * as std from "std";
import { commonClass } from "../../build/commonClass.so";
import { check, eq, done, fromHex, toHex } from "./check.mjs";

const c = new commonClass();
// The methods take ArrayBuffers.
const buffer = (h) => new Uint8Array(fromHex(h)).buffer;

const key = buffer("000102030405060708090a0b0c0d0e0f");
const lines = std.loadFile(`${scriptArgs[1]}/aes/aes128_ecb_pkcs7_openssl.txt`)
  .split("\n").filter((l) => l && !l.startsWith("#"));
check(lines.length === 12, "12 vectors read");
for (const line of lines) {
  const [n, pt, ctLen, ct] = line.trim().split(" ");
  const data = buffer(pt);
  const enc = c.aes128Pkcs7PaddingEncode(data, key);
  eq(enc.byteLength, Number(ctLen), `ciphertext size for ${n} bytes`);
  eq(toHex(enc), ct, `ciphertext for ${n} bytes`);
  eq(toHex(c.aes128Pkcs7PaddingDecode(enc, key)), pt === "-" ? "" : pt, `plaintext for ${n} bytes`);
}

// Round trips of random data at sizes around block edges and above 255.
for (const n of [0, 1, 15, 16, 17, 255, 256, 300, 4096]) {
  const data = new Uint8Array(n).map(() => Math.floor(Math.random() * 256));
  const k = new Uint8Array(16).map(() => Math.floor(Math.random() * 256)).buffer;
  eq(toHex(c.aes128Pkcs7PaddingDecode(c.aes128Pkcs7PaddingEncode(data.buffer, k), k)), toHex(data.buffer),
     `round trip of ${n} bytes`);
}
done("aes_pkcs7");
