// Files of 2 GiB and more, and dates past 2038, on every target: qjs seeks,
// measures and writes sparse 3 GiB files, and base64_2binfile replaces one.
// Run in a folder of its own; exits with 77 (skipped) where the file system
// cannot hold a sparse 3 GiB file. COMMONCLASS_TIME64=ON: the build has a
// 64-bit time_t, and TZ is a zone with summer time.
import * as std from "std";
import * as os from "os";
import { commonClass } from "../../build/commonClass.so";
import { check, eq, done } from "./check.mjs";

const c = new commonClass();
const GiB = 2 ** 30;
const dir = c.systemWithRes("mktemp -d /tmp/commonclass-e2e.XXXXXX", 256).trim();
check(dir.startsWith("/tmp/commonclass-e2e."), "a folder of its own");
const sparse = (name) => {
  const path = `${dir}/${name}`;
  return c.system(`truncate -s ${3 * GiB} ${path} 2>/dev/null`) === 0 ? path : null;
};

try {
  const replaced = sparse("replaced.bin");
  const read = sparse("read.bin");
  if (!replaced || !read) {
    print("large_file: skipped: the file system holds no sparse 3 GiB file");
    c.system(`rm -rf ${dir}`);
    std.exit(77);
  }

  // The module replaces the file whole: before, a 32-bit build refused to
  // open it and answered -1 with the file left as it was.
  eq(c.base64_2binfile(replaced, "AAEC"), 0, "a 3 GiB file is replaced");
  eq(c.binfile_2base64(replaced), "AAEC", "by the new bytes alone");

  // qjs reads past 2 GiB.
  const f = std.open(read, "rb");
  check(f !== null, "qjs opens a 3 GiB file");
  eq(f.seek(0, std.SEEK_END), 0, "seek to its end");
  eq(f.tell(), 3 * GiB, "tell() gives its size");
  eq(f.seek(2 * GiB + 7, std.SEEK_SET), 0, "seek past 2 GiB");
  eq(f.getByte(), 0, "a byte of the hole is read");
  eq(f.tell(), 2 * GiB + 8, "tell() past 2 GiB");
  f.close();
  const [st, err] = os.stat(read);
  eq(err, 0, "os.stat of a 3 GiB file");
  eq(st.size, 3 * GiB, "os.stat gives its size");
  const fd = os.open(read, os.O_RDONLY);
  check(fd >= 0, "os.open of a 3 GiB file");
  eq(os.seek(fd, 0, std.SEEK_END), 3 * GiB, "os.seek to its end");
  os.close(fd);

  // qjs writes past 2 GiB.
  const written = `${dir}/written.bin`;
  const w = std.open(written, "wb");
  eq(w.seek(2 * GiB + 1, std.SEEK_SET), 0, "seek past 2 GiB to write");
  w.putByte(1);
  eq(w.tell(), 2 * GiB + 2, "tell() after the byte");
  eq(w.close(), 0, "and the file is closed");
  eq(os.stat(written)[0].size, 2 * GiB + 2, "the file holds the byte past 2 GiB");

  // Local time past 2038: a 32-bit time_t stops at January 2038, in winter.
  if (std.getenv("COMMONCLASS_TIME64") === "ON") {
    eq(new Date(Date.UTC(2040, 6, 1)).getTimezoneOffset(), -120, "summer time in July 2040");
    eq(new Date(Date.UTC(2040, 0, 1)).getTimezoneOffset(), -60, "winter time in January 2040");
  }
} finally {
  c.system(`rm -rf ${dir}`);
}
done("large_file");
