// Wrong arguments: each marked line must be a type error. Unmarked calls are
// accepted ones and must stay free of errors.
import { commonClass } from "../../build/commonClass.so";

const c = new commonClass();
const key = new ArrayBuffer(16);

c.aes128Pkcs7PaddingEncode("attack at dawn", key); // error TS2345
c.base64Decode("aGVsbG8="); // error TS2554 (without a length nothing is decoded)
c.getCpuid("64"); // error TS2345
c.getTotaldisk(); // error TS2554
c.md5Hash("abc"); // error TS2345
c.calculateBcc(["1", "2"]); // error TS2322
c.hmacMd5Hash("message", [1, 2, 3]); // error TS2345
c.hmacMd5HashFile("/etc/hostname", "key"); // error TS2345
c.aes128CbcEncrypt([1], [2]); // error TS2554
c.systemWithRes("uname"); // error TS2554
c.stringRsaDecrypt(new ArrayBuffer(256), "key"); // error TS2345
c.arrayBufferRsaDecrypt("c2VjcmV0", "key"); // error TS2345
c.arrayBufferRsaDecrypt(42, "key"); // error TS2345
c.getUptime(1); // error TS2554
c.getFreeCpu(); // error TS2551 (the method is getFreecpu)
commonClass(); // error TS2348 (the constructor needs new)

// The constructor has no prototype: both of these throw a TypeError in qjs.
if (key instanceof commonClass) print("never"); // error TS2860
class Derived extends commonClass {} // error TS2417
new Derived();

// Accepted: the byte and buffer arguments take buffers and every kind of view.
const bytes = new Uint8Array([1, 2, 3, 4]);
c.md5Hash([1, 2, 3]);
c.md5Hash(bytes);
c.md5Hash(bytes.subarray(1));
c.md5Hash(new Uint16Array(2));
c.md5Hash(new BigUint64Array(1));
c.md5Hash(new DataView(key, 4, 8));
c.md5Hash(key);
c.md5Hash(new SharedArrayBuffer(4));
c.md5Hash({ length: 2, 0: 1, 1: 2 });
c.calculateBcc(new Int8Array(3));
c.hmacMd5HashFile("/etc/hostname", new Uint8Array([0x6b, 0x65, 0x79]));
c.aes128EcbEncrypt(new Uint8Array(16), key);
c.aes128EcbDecrypt(new DataView(key), [0]);
c.aes128CbcEncrypt(bytes, key, new Uint8Array(16));
c.aes128CbcDecrypt(key, bytes, new SharedArrayBuffer(16));
c.aes128Pkcs7PaddingEncode(bytes, new Uint8Array(16));
c.aes128Pkcs7PaddingEncode(new DataView(key), new Float64Array(2));
c.aes128Pkcs7PaddingDecode(new SharedArrayBuffer(16), key);
c.arrayBufferRsaDecrypt(new Uint8Array(256), "key");
c.arrayBufferRsaDecrypt(new DataView(new ArrayBuffer(256)), "key");
c.aes128Pkcs7PaddingDecode([0, 1, 2, 3], Array(16).fill(7));
c.arrayBufferRsaDecrypt([1, 2, 3], "key");
/** @type {import("../../build/commonClass.so").CommonClass} */
const typed = c;
typed.getUptime();
