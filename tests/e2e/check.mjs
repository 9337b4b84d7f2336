// Minimal assertions for the end-to-end scripts, and the helpers they share:
// a failed check throws, so qjs exits non-zero and ctest reports the script
// as failed.
let passed = 0;

export function check(cond, what) {
  if (!cond) throw new Error(`check failed: ${what}`);
  passed++;
}

export function eq(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`check failed: ${what}: got ${a}, expected ${e}`);
  passed++;
}

export function done(name) {
  print(`${name}: ${passed} checks passed`);
}

// The bytes of hex text as an Array of numbers; "" and "-" (the vector
// files' empty field) are no bytes.
export function fromHex(h) {
  return !h || h === "-" ? [] : h.match(/../g).map((x) => parseInt(x, 16));
}

// Lower-case hex of an ArrayBuffer's bytes or of an array of byte values.
export function toHex(bytes) {
  const all = bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes;
  return Array.from(all, (b) => b.toString(16).padStart(2, "0")).join("");
}
