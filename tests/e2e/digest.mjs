// Checksums and digests through the host stand-in. Argument: the test data folder.
import * as std from "std";
import * as os from "os";
import { commonClass } from "../../build/commonClass.so";
import { eq, done, fromHex, toHex } from "./check.mjs";

const c = new commonClass();
const records = (name) => std.loadFile(`${scriptArgs[1]}/host/${name}`).split("\n")
  .filter((l) => l && !l.startsWith("#")).map((l) => l.split(" "));
// A folder of its own, even when several builds run this script at once.
const dir = c.systemWithRes("mktemp -d /tmp/commonclass-e2e-digest.XXXXXX", 256).trim();
const writeFile = (path, bytes) => {
  const f = std.open(path, "wb");
  f.write(new Uint8Array(bytes).buffer, 0, bytes.length);
  f.close();
};

// RFC 1321: bytes and files.
for (const [len, msg, md5] of records("md5_rfc1321.txt")) {
  eq(toHex(c.md5Hash(fromHex(msg))), md5, `md5 of ${len} bytes`);
  writeFile(`${dir}/m`, fromHex(msg));
  eq(toHex(c.md5HashFile(`${dir}/m`)), md5, `md5 of a ${len}-byte file`);
}

// The same bytes in every binary form a script may hold them in.
{
  const [, msg, md5] = records("md5_rfc1321.txt").find(([len]) => len === "26");
  const bytes = fromHex(msg);
  const framed = new Uint8Array(bytes.length + 5).fill(0xee);
  framed.set(bytes, 2);
  const forms = {
    Uint8Array: new Uint8Array(bytes), ArrayBuffer: new Uint8Array(bytes).buffer,
    subarray: framed.subarray(2, 2 + bytes.length), DataView: new DataView(framed.buffer, 2, bytes.length),
    Int8Array: new Int8Array(bytes), Uint16Array: new Uint16Array(bytes),
  };
  for (const [form, data] of Object.entries(forms)) eq(toHex(c.md5Hash(data)), md5, `md5 of a ${form}`);
  eq(c.calculateBcc(new Uint8Array([0x12, 0x34, 0x56]).buffer), 0x12 ^ 0x34 ^ 0x56, "bcc of an ArrayBuffer");

  // Views of a buffer that was resized or transferred give the bytes they
  // view now; under valgrind, nothing freed is read.
  const [, , md5empty] = records("md5_rfc1321.txt").find(([len]) => len === "0");
  if (typeof ArrayBuffer.prototype.resize === "function") {
    const rab = new ArrayBuffer(bytes.length + 10, { maxByteLength: 64 });
    const tracking = new Uint8Array(rab);
    const fixed = new Uint8Array(rab, 0, bytes.length + 1);
    tracking.set(bytes);
    rab.resize(bytes.length);
    eq(toHex(c.md5Hash(tracking)), md5, "md5 of a view that follows its shrunk buffer");
    eq(toHex(c.md5Hash(new DataView(rab))), md5, "md5 of a DataView that follows its buffer");
    eq(toHex(c.md5Hash(fixed)), md5empty, "md5 of a view out of its buffer");
  }
  if (typeof ArrayBuffer.prototype.transfer === "function") {
    for (const make of [(b) => new Uint8Array(b), (b) => new Uint16Array(b), (b) => new DataView(b)]) {
      const b = new Uint8Array(bytes).buffer;
      const view = make(b);
      b.transfer();
      eq(toHex(c.md5Hash(view)), md5empty, `md5 of a ${view.constructor.name} whose buffer was transferred`);
    }
  }
}

// RFC 2202: every case through the file variant (a byte-array key), the
// ones whose key and data are ASCII through the string variant too.
for (const [n, , key, , msg, digest] of records("hmac_md5_rfc2202.txt")) {
  writeFile(`${dir}/h`, fromHex(msg));
  eq(toHex(c.hmacMd5HashFile(`${dir}/h`, fromHex(key))), digest, `hmac case ${n}, file`);
  const ascii = [...fromHex(key), ...fromHex(msg)].every((b) => b > 0 && b < 128);
  if (ascii) {
    const s = (h) => String.fromCharCode(...fromHex(h));
    eq(toHex(new Uint8Array(c.hmacMd5Hash(s(msg), s(key)))), digest, `hmac case ${n}, strings`);
  }
}

// A file above 1 MiB against the system's tools.
const big = `${dir}/big.bin`;
c.system(`head -c 3000000 /dev/urandom > ${big}`);
eq(toHex(c.md5HashFile(big)), c.systemWithRes(`md5sum ${big}`, 32), "md5 of 3 MB");
eq(toHex(c.hmacMd5HashFile(big, [0x4a, 0x65, 0x66, 0x65])),
   c.systemWithRes(`openssl dgst -md5 -hmac Jefe -r ${big}`, 32), "hmac of 3 MB");

eq(c.md5HashFile(`${dir}/missing`), null, "md5 of a missing file");
eq(c.hmacMd5HashFile(`${dir}/missing`, [1]), null, "hmac of a missing file");
eq([c.calculateBcc([1, 2, 3]), c.calculateBcc([0xff]), c.calculateBcc([])], [0, 255, 0], "bcc");
eq(c.calculateBcc([0x12, 0x34, 0x56]), 0x12 ^ 0x34 ^ 0x56, "bcc is the XOR");
eq(c.crc32("anything"), 0, "crc32 computes nothing");

c.system(`rm -rf ${dir}`);
done("digest");
