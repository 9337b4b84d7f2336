// Checks a file against the MD5 digest published for it.
//   build/qjs examples/verify_download.mjs FILE EXPECTED_MD5_HEX
// Exits 0 when the digests match, 1 when they differ, 2 when the file cannot
// be read or the digest is not 32 hex digits. Without arguments it checks a
// sample file it writes to a temporary folder, whose digest is known.
import * as std from "std";
import * as os from "os";
import { commonClass } from "../build/commonClass.so";
import { hex } from "./util.mjs";

const c = new commonClass();

/**
 * @param {string} message
 * @returns {never}
 */
function fail(message) {
  std.err.puts(`verify_download: ${message}\n`);
  std.exit(2);
}

/** Writes the sample file; its path, its digest and a clean-up. */
function makeSample() {
  const dir = c.systemWithRes("mktemp -d", 4096).trim();
  if (!dir) fail("cannot create a temporary folder");
  const file = `${dir}/sample.txt`;
  const f = std.open(file, "w");
  if (!f) {
    os.remove(dir);
    fail(`cannot write ${file}`);
  }
  f.puts("The quick brown fox jumps over the lazy dog");
  f.close();
  const cleanUp = () => { os.remove(file); os.remove(dir); };
  return { file, expected: "9e107d9d372bb6826bd81d3542a419d6", cleanUp };
}

const sample = scriptArgs.length > 1 ? null : makeSample();
const file = sample ? sample.file : scriptArgs[1];
const expected = (sample ? sample.expected : scriptArgs[2] ?? "").trim().toLowerCase();
if (!/^[0-9a-f]{32}$/.test(expected)) fail(`expected digest "${expected}" is not 32 hex digits`);

// md5HashFile streams the file, so any size works in constant memory.
const digest = c.md5HashFile(file);
sample?.cleanUp();
if (digest === null) fail(`cannot read ${file}`);

const actual = hex(digest);
const ok = actual === expected;
print(`${file}: ${ok ? "OK" : "MISMATCH"} (md5 ${actual}, expected ${expected})`);
std.exit(ok ? 0 : 1);
