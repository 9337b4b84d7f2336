// Wrong arguments: each marked line must be a type error.
import { commonClass } from "../../build/commonClass.so";

const c = new commonClass();
const key = new ArrayBuffer(16);

c.aes128Pkcs7PaddingEncode(new Uint8Array(16), key); // error TS2345 (a typed array reads as no bytes)
c.aes128Pkcs7PaddingDecode(key, [0, 1, 2, 3]); // error TS2345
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
c.getUptime(1); // error TS2554
c.getFreeCpu(); // error TS2551 (the method is getFreecpu)
commonClass(); // error TS2348 (a class needs new)
