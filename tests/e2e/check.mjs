// Minimal assertions for the end-to-end scripts: a failed check throws, so
// qjs exits non-zero and ctest reports the script as failed.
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
