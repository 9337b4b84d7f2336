// Results used as what they are not: each marked line must be a type error.
import { commonClass } from "../../build/commonClass.so";

const c = new commonClass();

c.getCpuid(17).length; // error TS2531 (null when the id does not fit)
c.md5HashFile("/etc/hostname").map((b) => b); // error TS2531
c.hmacMd5Hash("message", "key").byteLength; // error TS2531
c.stringRsaDecrypt("c2VjcmV0", "key").byteLength; // error TS2531
c.binfile_2base64("/etc/hostname").length; // error TS2531
/** @type {string} */
const digest = c.md5Hash([1, 2, 3]); // error TS2322
/** @type {number[]} */
const sealed = c.aes128Pkcs7PaddingEncode(new ArrayBuffer(1), new ArrayBuffer(16)); // error TS2740
if (c.crc32() === 1) print("never"); // error TS2367 (crc32 always answers 0)
if (c.base64_2binfile("/tmp/x", "eA==") === 1) print("never"); // error TS2367
const out = c.systemWithRes("uname", 64).byteLength; // error TS2339
const id = c.getUuid(64);
id.toUpperCase(); // error TS18047
