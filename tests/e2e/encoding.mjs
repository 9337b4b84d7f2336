// Base64 and files through the host stand-in. Argument: the test data folder.
import * as std from "std";
import * as os from "os";
import { commonClass } from "../../build/commonClass.so";
import { check, eq, done, fromHex } from "./check.mjs";

const c = new commonClass();
const text = (ab) => String.fromCharCode(...new Uint8Array(ab));
const data = scriptArgs[1];

// RFC 4648 vectors. Encoding takes a string, so only the ASCII ones go that way.
for (const line of std.loadFile(`${data}/host/base64_rfc4648.txt`).split("\n")) {
  if (!line || line.startsWith("#")) continue;
  const [len, hex, b64raw] = line.split(" ");
  const b64 = b64raw === "-" ? "" : b64raw;
  const bytes = fromHex(hex);
  if (bytes.every((b) => b > 0 && b < 128)) {
    const s = String.fromCharCode(...bytes);
    eq(text(c.base64Encode(s, Number(len))), b64, `encode ${JSON.stringify(s)}`);
  }
  eq(Array.from(new Uint8Array(c.base64Decode(b64, b64.length))), bytes, `decode ${b64}`);
}
eq(text(c.base64Encode("foobar", 3)), "Zm9v", "the count, not the string, says how much");
eq(text(c.base64Encode("foo", 100)), "Zm9v", "a count beyond the string is cut to it");
eq(text(c.base64Encode("h\u00e9", 3)), "aMOp", "UTF-8 bytes");
eq(text(c.base64Encode("a\0b", 3)), "YQBi", "NUL characters are data too");
eq(text(c.base64Decode("Zm9v")), "", "base64Decode without a length decodes nothing");
eq(text(c.base64Decode("YQBi", 4)), "a", "decoded data ends at a zero byte");
eq(c.base64Decode("!!!!", 4).byteLength, 0, "invalid text gives an empty buffer");

// Files.
// A folder of its own, even when several builds run this script at once.
const dir = c.systemWithRes("mktemp -d /tmp/commonclass-e2e.XXXXXX", 256).trim();
const file = `${dir}/out.bin`;
eq(c.base64_2binfile(file, "AAEC/w=="), 0, "write a file");
const f = std.open(file, "rb");
const buf = new Uint8Array(8);
eq(f.read(buf.buffer, 0, 8), 4, "4 bytes written");
f.close();
eq(Array.from(buf.slice(0, 4)), [0, 1, 2, 255], "zero bytes are written too");
eq(c.binfile_2base64(file), "AAEC/w==", "and read back as Base64");
eq(c.base64_2binfile(`${dir}/missing/dir/f`, "AAEC"), -1, "directory that does not exist");
eq(c.base64_2binfile(`${dir}/bad.bin`, "not base64!"), -1, "text that does not decode");
check(os.stat(`${dir}/bad.bin`)[1] !== 0, "and no file is created");
eq(c.binfile_2base64(`${dir}/no-such-file`), null, "a file that cannot be read");
// The whole text is decoded: the part before a NUL ("QUJD", "ABC") is not the text.
eq(c.base64_2binfile(file, "QUJD\u0000REVG"), -1, "Base64 text with a NUL");
eq(c.binfile_2base64(file), "AAEC/w==", "and the file is left as it was");
// Only the part before a NUL would be opened, not the name the script checked.
eq(c.base64_2binfile(`${dir}/nul.txt\0.png`, "AAEC"), -1, "a path with a NUL is not written");
check(os.stat(`${dir}/nul.txt`)[1] !== 0, "and nothing is created");
eq(c.binfile_2base64(`${file}\0.png`), null, "nor read");

// A larger binary file survives the round trip.
const large = `${dir}/large.bin`;
std.popen(`head -c 300000 /dev/urandom > ${large}`, "r").close();
const b64 = c.binfile_2base64(large);
eq(b64.length, 400000, "Base64 of 300000 bytes");
eq(c.base64_2binfile(`${dir}/copy.bin`, b64), 0, "written back");
eq(c.system(`cmp -s ${large} ${dir}/copy.bin`), 0, "identical");
eq(c.base64_2binfile(`${dir}/copy.bin`, "AAEC"), 0, "a longer file overwritten");
eq(c.binfile_2base64(`${dir}/copy.bin`), "AAEC", "holds only the new bytes");
const hidden = c.systemWithRes(`ls -A ${dir}`, 4096).split("\n").filter((n) => n.startsWith("."));
eq(hidden, [], "no temporary file is left behind");

// A reader that goes away after 10 bytes: -1, and qjs is not ended by SIGPIPE.
const fifo = `${dir}/fifo`;
eq(c.system(`mkfifo ${fifo} && (head -c 10 ${fifo} < /dev/null > /dev/null 2>&1 &)`), 0,
   "a FIFO with a short reader");
eq(c.base64_2binfile(fifo, b64), -1, "the write fails when the reader goes away");
c.system(`: 3<> ${fifo}`);  // lets the reader go, should the FIFO not have been opened

c.system(`rm -rf ${dir}`);
done("encoding");
