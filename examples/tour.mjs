// A tour of commonClass: run it with the qjs built beside the module,
//   build/qjs examples/tour.mjs
// On a PC the device libraries are the host stand-in, so every answer below
// comes from this machine. It imports neither std nor os (nor ./util.mjs,
// which uses std), so it runs as it stands on every engine.
import { commonClass } from "../build/commonClass.so";

const c = new commonClass();
/** @param {string} label @param {unknown} value */
const show = (label, value) => print(`${label.padEnd(34)} ${value}`);

print("== Device information");
show("uptime (s)", c.getUptime());
show("memory total / free (KiB)", `${c.getTotalmem()} / ${c.getFreemem()}`);
show("disk / total / free (KiB)", `${c.getTotaldisk("/")} / ${c.getFreedisk("/")}`);
show("free CPU (%)", c.getFreecpu());
show("chip id", c.getCpuid(64));
show("uuid", c.getUuid(64));
show("MAC from uuid", c.getUuid2mac(32));
show("chip id in 8 bytes", c.getCpuid(8));

print("\n== Commands");
show("system('exit 3')", c.system("exit 3"));
show("systemWithRes('uname -s', 64)", JSON.stringify(c.systemWithRes("uname -s", 64).trim()));
show("systemWithRes('echo hello', 2)", JSON.stringify(c.systemWithRes("echo hello", 2)));

print("\n== Encoding and digests");
/** @param {ArrayBuffer} ab */
const text = (ab) => String.fromCharCode(...new Uint8Array(ab));
/** @param {ArrayLike<number>} bytes */
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
show("base64Encode('hello', 5)", text(c.base64Encode("hello", 5)));
show("base64Decode('aGVsbG8=', 8)", text(c.base64Decode("aGVsbG8=", 8)));
show("md5Hash('abc')", hex(c.md5Hash([0x61, 0x62, 0x63])));
show("hmacMd5Hash(msg, 'Jefe')", hex(new Uint8Array(c.hmacMd5Hash("what do ya want for nothing?", "Jefe") ?? [])));
show("calculateBcc([1, 2, 4])", c.calculateBcc([1, 2, 4]));

print("\n== Ciphers");
const key = new Uint8Array([...Array(16).keys()]).buffer;
const message = new Uint8Array([...("attack at dawn")].map((ch) => ch.charCodeAt(0))).buffer;
const sealed = c.aes128Pkcs7PaddingEncode(message, key);
show("PKCS#7 encode (14 bytes)", `${sealed.byteLength} bytes ${hex(new Uint8Array(sealed))}`);
show("PKCS#7 decode", JSON.stringify(text(c.aes128Pkcs7PaddingDecode(sealed.slice(0), key))));
const block = [0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff];
const k16 = [...Array(16).keys()];
show("aes128EcbEncrypt (FIPS-197 C.1)", hex(c.aes128EcbEncrypt(block, k16)));
show("aes128CbcEncrypt, 2 blocks", hex(c.aes128CbcEncrypt([...block, ...block], k16, new Array(16).fill(0))));
