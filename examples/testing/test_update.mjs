// Tests updater.mjs on a PC against device scenarios, through the real
// module and the host stand-in:
//   build/qjs examples/testing/test_update.mjs
// Each case points QELT_HOST_SCENARIO at a scenario file and QELT_HOST_TRACE
// at a fresh trace, runs the updater, and checks what it printed, its exit
// status and, in the trace, what it asked the device. Exits 1 when a check
// fails.
import * as std from "std";
import * as os from "os";
import { commonClass } from "../../build/commonClass.so";
import { update, DONE, NO_SPACE, DOWNLOAD_FAILED, BAD_IMAGE } from "./updater.mjs";

// The scenarios are beside this script.
const here = scriptArgs[0].includes("/") ? scriptArgs[0].replace(/\/[^/]*$/, "") : ".";
const dev = new commonClass();

// A folder of our own for the image, the traces and generated scenarios,
// made before any scenario is in effect (it would answer the command).
const dir = dev.systemWithRes("mktemp -d", 4096).trim();
if (!dir) {
  std.err.puts("test_update: cannot create a temporary folder\n");
  std.exit(2);
}
/** @type {string[]} */
const made = [];

/**
 * Writes a file in the folder and returns its path.
 * @param {string} name
 * @param {string} text
 */
function writeFile(name, text) {
  const path = `${dir}/${name}`;
  const f = std.open(path, "w");
  if (!f) throw new Error(`cannot write ${path}`);
  f.puts(text);
  f.close();
  made.push(path);
  return path;
}

const IMAGE_TEXT = "The quick brown fox jumps over the lazy dog";
const IMAGE_MD5 = "9e107d9d372bb6826bd81d3542a419d6";
const image = writeFile("image.bin", IMAGE_TEXT);

/**
 * One line of the trace.
 * @typedef {{op: string, from: string, result: number | null, [arg: string]: unknown}} TraceLine
 */

/**
 * Runs the updater under a scenario; what it printed, its status and the trace.
 * @param {string} scenario path of the scenario file
 * @param {Partial<import("./updater.mjs").UpdateOptions>} [options]
 */
function run(scenario, options = {}) {
  const trace = `${dir}/trace-${made.length}.jsonl`;
  made.push(trace);
  std.setenv("QELT_HOST_SCENARIO", scenario);
  std.setenv("QELT_HOST_TRACE", trace);
  /** @type {string[]} */
  const lines = [];
  const status = update(dev, {
    url: "https://updates.example/fw-2.5.0.img",
    image,
    md5: IMAGE_MD5,
    dataDir: "/data",
    neededKiB: 4096,
    ...options,
  }, (line) => lines.push(line));
  std.unsetenv("QELT_HOST_SCENARIO");
  std.unsetenv("QELT_HOST_TRACE");
  const text = std.loadFile(trace) ?? "";
  /** @type {TraceLine[]} */
  const calls = text.split("\n").filter((l) => l !== "").map((l) => JSON.parse(l));
  return { status, lines, calls };
}

let failures = 0;
/**
 * @param {string} name
 * @param {() => void} body
 */
function test(name, body) {
  try {
    body();
    print(`ok - ${name}`);
  } catch (e) {
    failures++;
    print(`not ok - ${name}: ${e instanceof Error ? e.message : e}`);
  }
}

/**
 * @param {unknown} actual
 * @param {unknown} expected
 * @param {string} what
 */
function eq(actual, expected, what) {
  const a = JSON.stringify(actual);
  const b = JSON.stringify(expected);
  if (a !== b) throw new Error(`${what}: got ${a}, expected ${b}`);
}

/**
 * @template T
 * @param {T[]} list
 */
const last = (list) => list[list.length - 1];

/**
 * The trace lines of the command operations.
 * @param {TraceLine[]} calls
 */
const commands = (calls) => calls.filter((c) => c.op.startsWith("qelt_system"));

/**
 * Nothing ran on this PC: every command was answered by the scenario.
 * @param {TraceLine[]} calls
 */
function nothingRan(calls) {
  const ran = commands(calls).filter((c) => c.ran !== false);
  eq(ran.map((c) => c.command), [], "commands that ran on the PC");
}

const scenario = (/** @type {string} */ name) => `${here}/scenarios/${name}.json`;

test("a normal update verifies the image and asks for a reboot in 5 s", () => {
  const r = run(scenario("normal"), { rebootDelay: 5 });
  eq(r.status, DONE, "status");
  eq(r.lines, [
    "download attempt 1: done",
    "image verified; running firmware 2.4.1",
    "reboot in 5 s",
  ], "output");
  const reboots = r.calls.filter((c) => c.op === "qelt_async_reboot");
  eq(reboots.map((c) => [c.seconds, c.result]), [[5, 0]], "reboot requests (seconds, result)");
  eq(commands(r.calls).map((c) => c.command), [
    `wget -q -O '${image}' 'https://updates.example/fw-2.5.0.img'`,
    "fw_printenv -n version",
  ], "commands");
  nothingRan(r.calls);
});

test("without a reboot delay no reboot is requested", () => {
  const r = run(scenario("normal"));
  eq(r.status, DONE, "status");
  eq(r.calls.filter((c) => c.op === "qelt_async_reboot").length, 0, "reboot requests");
});

test("a full disk stops the update before anything is downloaded", () => {
  const r = run(scenario("disk-full"), { rebootDelay: 5 });
  eq(r.status, NO_SPACE, "status");
  eq(r.lines, ["not enough space in /data: 1200 KiB free, 4096 KiB needed"], "output");
  eq(r.calls.map((c) => c.op), ["qelt_sysinfo_get_freedisk"], "operations");
});

test("a download that fails twice is retried and then works", () => {
  const r = run(scenario("download-flaky"), { rebootDelay: 5 });
  eq(r.status, DONE, "status");
  eq(r.lines.slice(0, 3), [
    "download attempt 1: exit status 4",
    "download attempt 2: exit status 4",
    "download attempt 3: done",
  ], "output");
  eq(commands(r.calls).filter((c) => c.op === "qelt_system_blocked").map((c) => c.result),
     [4, 4, 0], "download statuses");
  nothingRan(r.calls);
});

test("a download that keeps failing gives up after three attempts", () => {
  // A scenario made by the test itself: normal.json with the download down.
  const s = JSON.parse(std.loadFile(scenario("normal")) ?? "{}");
  s.commands[0] = { prefix: "wget ", status: 4 };
  const r = run(writeFile("download-down.json", JSON.stringify(s)), { rebootDelay: 5 });
  eq(r.status, DOWNLOAD_FAILED, "status");
  eq(last(r.lines), "download failed after 3 attempts", "last line");
  eq(r.calls.filter((c) => c.op === "qelt_md5_hash_file" || c.op === "qelt_async_reboot").length,
     0, "hash or reboot after a failed download");
  nothingRan(r.calls);
});

test("a device that cannot hash the file refuses the image", () => {
  const r = run(scenario("md5-fails"), { rebootDelay: 5 });
  eq(r.status, BAD_IMAGE, "status");
  eq(last(r.lines), `cannot read ${image}`, "last line");
  const hash = r.calls.filter((c) => c.op === "qelt_md5_hash_file");
  eq(hash.map((c) => [c.path, c.result, c.from]), [[image, -1, "fail"]], "hash calls");
  eq(r.calls.filter((c) => c.op === "qelt_async_reboot").length, 0, "reboot requests");
});

test("an image with another digest is refused", () => {
  const r = run(scenario("normal"), { md5: "0".repeat(32), rebootDelay: 5 });
  eq(r.status, BAD_IMAGE, "status");
  eq(last(r.lines), `digest mismatch: ${IMAGE_MD5}, expected ${"0".repeat(32)}`, "last line");
});

for (const path of made) os.remove(path);
os.remove(dir);
print(failures ? `${failures} failed` : "all passed");
std.exit(failures ? 1 : 0);
