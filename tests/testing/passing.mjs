// Cases that pass, run by check_helper.cmake: each gets a device, a trace
// and a folder of its own. After the run it prints the two variables, which
// must be back to what they were.
import * as std from "std";
import * as os from "os";
import { commonClass } from "../../build/commonClass.so";
import { test, run, eq, ok, throws, readTrace } from "../../device/host/testing.mjs";

const dev = new commonClass();
const flaky = { disks: { "/data": { total: 100, free: [50, 10] } } };

// Twice the same scenario object: each case sees the list from its start.
for (const round of [1, 2]) {
  test(`round ${round}: a sequence starts again in each case`, { scenario: flaky }, (t) => {
    eq([dev.getFreedisk("/data"), dev.getFreedisk("/data"), dev.getFreedisk("/data")], [50, 10, 10],
       "free KiB");
    eq(t.trace().map((l) => [l.op, l.result, l.from]),
       [50, 10, 10].map((free) => ["qelt_sysinfo_get_freedisk", free, "scenario"]), "trace");
    eq(std.getenv("QELT_HOST_SCENARIO"), t.scenario, "QELT_HOST_SCENARIO");
    eq(std.getenv("QELT_HOST_TRACE"), t.tracePath, "QELT_HOST_TRACE");
  });
}

test("a scenario file is copied, and setScenario changes the device", { scenario: scriptArgs[1] }, (t) => {
  eq(dev.getUptime(), 4242, "uptime from the file");
  ok(t.scenario !== scriptArgs[1], "the case runs on a copy");
  t.setScenario({ uptime: 7 });
  eq(dev.getUptime(), 7, "uptime after setScenario");
  eq(t.trace("qelt_sysinfo_get_uptime").map((l) => l.result), [4242, 7], "uptime calls");
  eq(t.trace((l) => l.result === 7).length, 1, "lines the test selects");
});

test("without a scenario the PC answers, still traced", (t) => {
  eq(std.getenv("QELT_HOST_SCENARIO"), undefined, "QELT_HOST_SCENARIO");
  ok(dev.getUptime() > 0, "the PC's uptime");
  eq(t.trace().map((l) => l.from), ["host"], "who answered");
});

/** @type {string} */
let previousDir = "";
test("the case's folder is empty, private and its own", (t) => {
  previousDir = t.dir;
  eq(os.readdir(t.dir)[0].filter((n) => n !== "." && n !== ".."), [], "entries");
  eq(os.stat(t.dir)[0].mode & 0o777, 0o700, "mode");
  const f = std.open(`${t.dir}/left-behind`, "w");
  if (!f) throw new Error("cannot write in the case's folder");
  f.puts("removed with the folder");
  f.close();
  // A link out of the folder: removed, never followed (check_helper.cmake
  // checks that what it leads to is still there).
  os.mkdir(`${t.dir}/sub`);
  os.symlink(`${std.getenv("TMPDIR")}/outside`, `${t.dir}/sub/outside-link`);
});

test("the last case's folder went with it", (t) => {
  eq(os.lstat(previousDir.replace(/\/files$/, ""))[0], null, "the last case's folder");
  ok(t.dir !== previousDir, "a folder of its own");
});

test("assertions", () => {
  eq(new Uint8Array([1, 2]).buffer, new Uint8Array([1, 2]).buffer, "equal buffers");
  eq({ a: [1, { b: NaN }] }, { a: [1, { b: NaN }] }, "nested values");
  for (const [a, b] of [[[1, 2], [1, 2, 3]], [{ a: 1 }, { a: 1, b: undefined }],
                        [new Uint8Array([1]), new Int8Array([1])], [new Uint8Array([1]).buffer, [1]],
                        [0, "0"], [null, {}]]) {
    throws(() => eq(a, b), Error, `eq(${JSON.stringify(a)}, ...)`);
  }
  eq(throws(() => { throw new RangeError("too far"); }, RangeError).constructor, RangeError, "what throws gives");
  throws(() => throws(() => {}), "did not throw", "a body that does not throw");
  throws(() => throws(() => { throw new Error("x"); }, TypeError), "expected a TypeError", "the wrong class");
  throws(() => throws(() => { throw new Error("abc"); }, /^b/), "matching", "a message not matching");
  throws(() => ok(0, "zero"), "zero: got 0", "ok(0)");
});

test("a trace line that is not JSON fails the reader", (t) => {
  dev.getUptime();
  const f = std.open(t.tracePath, "a");
  if (!f) throw new Error("cannot append to the trace");
  f.puts('{"op":"qelt_sysinfo_get_uptime","pa\n');
  f.close();
  throws(() => t.trace(), /trace\.jsonl:2: not a trace line/, "reading a torn trace");
  eq(readTrace(`${t.dir}/no-such-trace`), [], "a trace that does not exist");
});

test("an async case is awaited", async () => {
  await new Promise((resolve) => os.setTimeout(resolve, 1));
  eq(1, 1, "after the wait");
});

// No top-level await: the default engine lacks it.
run().then(() => print(`# after: QELT_HOST_SCENARIO=${std.getenv("QELT_HOST_SCENARIO")} ` +
                       `QELT_HOST_TRACE=${std.getenv("QELT_HOST_TRACE")}`));
