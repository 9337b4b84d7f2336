// Test cases for scripts that use commonClass, run on a PC against the host
// stand-in, with TAP output:
//
//   import { test, run, eq } from "<prefix>/share/commonclass/testing.mjs";
//   test("a full disk stops the update", { scenario: { disks: { "/data": { free: 10 } } } }, (t) => {
//     eq(update(dev, opts, t.log), NO_SPACE, "status");
//     eq(t.trace("qelt_system_blocked"), [], "downloads");
//   });
//   run();
//
// Each case gets a device of its own: its scenario written to a new file
// (whole, through a rename), so the stand-in reads it afresh and its
// sequences start from the beginning; a trace of its own; and an empty
// folder. QELT_HOST_SCENARIO and QELT_HOST_TRACE point at them while the case
// runs and are restored after it. `run()` prints `ok N - name`,
// `not ok N - name # message` and the plan `1..N`, and exits with status 1
// when a case failed (or none was given), else 0.
import * as std from "std";
import * as os from "os";

/**
 * One line of a trace: the operation, its arguments that are not secret,
 * its result and who answered.
 * @typedef {{op: string, from: string, result: number | null, [arg: string]: unknown}} TraceLine
 */

/**
 * What a case is given.
 * @typedef {object} CaseContext
 * @property {string} dir an empty folder of the case's own, removed after it
 * @property {string | null} scenario the case's scenario file (null: no scenario, the PC answers)
 * @property {string} tracePath the case's trace file
 * @property {(filter?: string | ((line: TraceLine) => boolean)) => TraceLine[]} trace
 *   the trace so far; with an operation name or a test, only the lines it selects
 * @property {(scenario: object | string) => string} setScenario
 *   gives the device another state from the next operation on (its sequences start again)
 * @property {string[]} lines what `log` was given
 * @property {(line: string) => void} log collects a line of output (an app's `log` argument)
 */

/**
 * @typedef {object} CaseOptions
 * @property {object | string} [scenario] the device: a scenario object, or the path of a scenario file (copied)
 */

/** @typedef {(t: CaseContext) => void | Promise<void>} CaseBody */

/** @type {{name: string, options: CaseOptions, body: CaseBody}[]} */
const cases = [];

/**
 * Adds a case.
 * @param {string} name
 * @param {CaseOptions | CaseBody} options
 * @param {CaseBody} [body]
 */
export function test(name, options, body) {
  if (typeof options === "function") {
    body = options;
    options = {};
  }
  if (typeof body !== "function") throw new TypeError(`test "${name}": no function to run`);
  cases.push({ name, options, body });
}

// ---- assertions

/**
 * Text for a value in a message: JSON, with bytes in hex.
 * @param {unknown} value
 */
export function show(value) {
  if (value === undefined) return "undefined";
  if (typeof value === "bigint") return `${value}n`;
  if (typeof value === "number" && !Number.isFinite(value)) return String(value);
  try {
    const text = JSON.stringify(value, (_key, v) => {
      if (v instanceof ArrayBuffer) return `ArrayBuffer[${hex(new Uint8Array(v))}]`;
      if (ArrayBuffer.isView(v)) {
        return `${v.constructor.name}[${hex(new Uint8Array(v.buffer, v.byteOffset, v.byteLength))}]`;
      }
      if (v === undefined) return "undefined";
      if (typeof v === "bigint") return `${v}n`;
      return v;
    });
    return text === undefined ? String(value) : text;
  } catch (e) {
    return String(value);
  }
}

/** @param {Uint8Array} bytes */
function hex(bytes) {
  let s = "";
  for (let i = 0; i < bytes.length; i++) s += (bytes[i] < 16 ? "0" : "") + bytes[i].toString(16);
  return s;
}

/**
 * Whether two values are the same: primitives by value (NaN equals NaN),
 * arrays and plain objects member by member, ArrayBuffers and views by
 * their kind and bytes.
 * @param {unknown} a
 * @param {unknown} b
 * @returns {boolean}
 */
export function same(a, b) {
  if (a === b || (a !== a && b !== b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
  if (a instanceof ArrayBuffer || ArrayBuffer.isView(a)) {
    const x = a instanceof ArrayBuffer ? new Uint8Array(a) : new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
    const y = b instanceof ArrayBuffer ? new Uint8Array(b)
      : new Uint8Array(/** @type {ArrayBufferView} */ (b).buffer, /** @type {ArrayBufferView} */ (b).byteOffset,
        /** @type {ArrayBufferView} */ (b).byteLength);
    if (x.length !== y.length) return false;
    for (let i = 0; i < x.length; i++) if (x[i] !== y[i]) return false;
    return true;
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  const ra = /** @type {Record<string, unknown>} */ (a);
  const rb = /** @type {Record<string, unknown>} */ (b);
  return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && same(ra[k], rb[k]));
}

/**
 * Fails the case unless `actual` is the same as `expected` (see `same`).
 * @param {unknown} actual
 * @param {unknown} expected
 * @param {string} [what] what is compared, for the message
 */
export function eq(actual, expected, what = "value") {
  if (!same(actual, expected)) throw new Error(`${what}: got ${show(actual)}, expected ${show(expected)}`);
}

/**
 * Fails the case unless `value` is truthy.
 * @param {unknown} value
 * @param {string} [what]
 */
export function ok(value, what = "value") {
  if (!value) throw new Error(`${what}: got ${show(value)}, expected a true value`);
}

/**
 * Fails the case with the message.
 * @param {string} message
 * @returns {never}
 */
export function fail(message) {
  throw new Error(message);
}

/**
 * Fails the case unless `body` throws; with `expected`, the error must also
 * be of that class, or its message match the RegExp or contain the text.
 * Gives what was thrown.
 * @param {() => unknown} body
 * @param {Function | RegExp | string} [expected]
 * @param {string} [what]
 * @returns {unknown}
 */
export function throws(body, expected, what = "call") {
  /** @type {{error: unknown} | null} */
  let caught = null;
  try {
    body();
  } catch (e) {
    caught = { error: e };
  }
  if (!caught) throw new Error(`${what}: did not throw`);
  const e = caught.error;
  const message = e instanceof Error ? e.message : String(e);
  if (typeof expected === "function" && !(e instanceof expected)) {
    throw new Error(`${what}: threw ${show(String(e))}, expected a ${expected.name}`);
  }
  if (expected instanceof RegExp && !expected.test(message)) {
    throw new Error(`${what}: threw ${show(message)}, expected a message matching ${expected}`);
  }
  if (typeof expected === "string" && !message.includes(expected)) {
    throw new Error(`${what}: threw ${show(message)}, expected a message containing ${show(expected)}`);
  }
  return e;
}

// ---- the trace

/**
 * The lines of a trace file (none when it does not exist). A line that is
 * not JSON fails the case rather than being skipped.
 * @param {string} path
 * @returns {TraceLine[]}
 */
export function readTrace(path) {
  const text = std.loadFile(path);
  if (text === null) return [];
  /** @type {TraceLine[]} */
  const lines = [];
  text.split("\n").forEach((line, i) => {
    if (line === "") return;
    try {
      lines.push(JSON.parse(line));
    } catch (e) {
      throw new Error(`${path}:${i + 1}: not a trace line: ${line}`);
    }
  });
  return lines;
}

// ---- files and folders

const TMP_BASE = (std.getenv("TMPDIR") || "/tmp").replace(/\/+$/, "") || "/";

/**
 * A new folder with mode 0700; mkdir fails rather than reuse a name.
 * @param {string} base
 * @param {string} prefix
 */
function makeDir(base, prefix) {
  let err = 0;
  for (let i = 0; i < 20; i++) {
    const path = `${base}/${prefix}${Math.random().toString(36).slice(2, 10)}`;
    err = os.mkdir(path, 0o700);
    if (err === 0) return path;
  }
  throw new Error(`cannot make a folder in ${base}: ${std.strerror(-err)}`);
}

/**
 * Removes a folder and what it holds; symbolic links are removed, never
 * followed. Whether all of it went.
 * @param {string} path
 * @returns {boolean}
 */
function removeTree(path) {
  const [st, err] = os.lstat(path);
  if (st === null) return err === 2; // ENOENT: already gone
  if ((st.mode & os.S_IFMT) === os.S_IFDIR) {
    const [names] = os.readdir(path);
    let all = true;
    for (const name of names) {
      if (name !== "." && name !== "..") all = removeTree(`${path}/${name}`) && all;
    }
    if (!all) return false;
  }
  return os.remove(path) === 0;
}

/**
 * Writes the text to path whole: into a file beside it, then renamed, so
 * that a reader sees the old file or the new one, never part of it.
 * @param {string} path
 * @param {string} text
 */
export function writeFileAtomically(path, text) {
  const temp = `${path}.${Math.random().toString(36).slice(2, 10)}.tmp`;
  const f = std.open(temp, "w");
  if (!f) throw new Error(`cannot write ${temp}`);
  f.puts(text);
  f.flush();
  const failed = f.error();
  if (f.close() !== 0 || failed) {
    os.remove(temp);
    throw new Error(`cannot write ${temp}`);
  }
  const err = os.rename(temp, path);
  if (err) {
    os.remove(temp);
    throw new Error(`cannot rename ${temp} to ${path}: ${std.strerror(-err)}`);
  }
}

// ---- the run

const VARIABLES = ["QELT_HOST_SCENARIO", "QELT_HOST_TRACE"];

/** @param {string} name @param {string | undefined} value */
function restore(name, value) {
  if (value === undefined) std.unsetenv(name);
  else std.setenv(name, value);
}

/**
 * TAP text for one line: no line breaks, and `#` escaped so that a name
 * cannot start a directive.
 * @param {string} text
 */
function oneLine(text) {
  return text.replace(/\r?\n/g, " ").replace(/#/g, "\\#");
}

/**
 * The message after `not ok N - name #`: one line, and never read as a
 * SKIP or TODO directive, which would turn the failure into a pass.
 * @param {string} message
 */
function failureText(message) {
  const text = message.replace(/\r?\n/g, " ");
  return /^\s*(skip|todo)/i.test(text) ? `failed: ${text}` : text;
}

/** @param {unknown} e */
function describe(e) {
  return e instanceof Error ? e.message || String(e) : String(e);
}

/**
 * Runs one case in a folder of its own under root.
 * @param {string} root
 * @param {number} n
 * @param {{name: string, options: CaseOptions, body: CaseBody}} c
 * @returns {Promise<string | null>} null: passed; else the message
 */
async function runCase(root, n, c) {
  const folder = `${root}/${n}`;
  const saved = VARIABLES.map((v) => std.getenv(v));
  let scenarios = 0;
  /** @param {object | string} scenario */
  const writeScenario = (scenario) => {
    let text;
    if (typeof scenario === "string") {
      text = std.loadFile(scenario);
      if (text === null) throw new Error(`cannot read the scenario ${scenario}`);
    } else {
      text = JSON.stringify(scenario);
    }
    // A new name each time, so that the stand-in never takes it for the last one.
    const path = `${folder}/scenario-${++scenarios}.json`;
    writeFileAtomically(path, text);
    std.setenv("QELT_HOST_SCENARIO", path);
    return path;
  };
  try {
    if (os.mkdir(folder, 0o700) !== 0 || os.mkdir(`${folder}/files`, 0o700) !== 0) {
      throw new Error(`cannot make a folder in ${root}`);
    }
    const tracePath = `${folder}/trace.jsonl`;
    /** @type {string[]} */
    const lines = [];
    /** @type {CaseContext} */
    const t = {
      dir: `${folder}/files`,
      scenario: null,
      tracePath,
      trace(filter) {
        const all = readTrace(tracePath);
        if (filter === undefined) return all;
        return all.filter(typeof filter === "function" ? filter : (l) => l.op === filter);
      },
      setScenario(scenario) {
        t.scenario = writeScenario(scenario);
        return t.scenario;
      },
      lines,
      log(line) {
        lines.push(line);
      },
    };
    if (c.options.scenario !== undefined) t.setScenario(c.options.scenario);
    else std.unsetenv("QELT_HOST_SCENARIO");
    std.setenv("QELT_HOST_TRACE", tracePath);
    const result = c.body(t);
    if (result && typeof result.then === "function") await result;
    return null;
  } catch (e) {
    return describe(e);
  } finally {
    VARIABLES.forEach((v, i) => restore(v, saved[i]));
  }
}

/**
 * Runs the cases given to `test`, in order, printing TAP. Exits with status
 * 1 when one failed or there was none; returns when all passed.
 * COMMONCLASS_TEST_KEEP=1 keeps the cases' folders (traces, scenarios) and
 * prints where they are.
 * @returns {Promise<void>}
 */
export async function run() {
  try {
    const keep = std.getenv("COMMONCLASS_TEST_KEEP") === "1";
    const root = makeDir(TMP_BASE, "commonclass-test-");
    if (keep) print(`# the cases' folders are kept in ${root}`);
    let failed = 0;
    const todo = cases.splice(0);
    for (let i = 0; i < todo.length; i++) {
      const n = i + 1;
      const message = await runCase(root, n, todo[i]);
      if (message === null) {
        print(`ok ${n} - ${oneLine(todo[i].name)}`);
      } else {
        failed++;
        print(`not ok ${n} - ${oneLine(todo[i].name)} # ${failureText(message)}`);
      }
      if (!keep && !removeTree(`${root}/${n}`)) print(`# could not remove ${root}/${n}`);
    }
    if (!keep) removeTree(root);
    print(`1..${todo.length}`);
    if (todo.length === 0) {
      print("# no test cases: nothing was tested");
      std.exit(1);
    }
    if (failed) {
      print(`# ${failed} of ${todo.length} failed`);
      std.exit(1);
    }
  } catch (e) {
    print(`Bail out! ${oneLine(describe(e))}`);
    std.exit(1);
  }
}
