// Tests updater.mjs on a PC against device scenarios, through the real
// module and the host stand-in, with the shipped test helper:
//   build/qjs build/examples/testing/test_update.mjs
// Each case gets a device of its own (its scenario, its trace, an empty
// folder for the image), runs the updater, and checks what it printed, its
// exit status and, in the trace, what it asked the device. The results are
// TAP (`ok 1 - ...`, `1..7`); the exit status is 1 when a case failed.
import * as std from "std";
import { commonClass } from "../../build/commonClass.so";
import { test, run, eq } from "../../device/host/testing.mjs";
import { update, DONE, NO_SPACE, DOWNLOAD_FAILED, BAD_IMAGE } from "./updater.mjs";

/** @typedef {import("../../device/host/testing.mjs").CaseContext} CaseContext */
/** @typedef {import("../../device/host/testing.mjs").TraceLine} TraceLine */

// The scenarios are beside this script.
const here = scriptArgs[0].includes("/") ? scriptArgs[0].replace(/\/[^/]*$/, "") : ".";
const scenario = (/** @type {string} */ name) => `${here}/scenarios/${name}.json`;
const dev = new commonClass();

const IMAGE_TEXT = "The quick brown fox jumps over the lazy dog";
const IMAGE_MD5 = "9e107d9d372bb6826bd81d3542a419d6";
const URL = "https://updates.example/fw-2.5.0.img";

/**
 * Runs the updater in the case's device, the image (as the download left it)
 * in the case's folder; its status and the image's path.
 * @param {CaseContext} t
 * @param {Partial<import("./updater.mjs").UpdateOptions>} [options]
 */
function runUpdate(t, options = {}) {
  const image = `${t.dir}/image.bin`;
  const f = std.open(image, "w");
  if (!f) throw new Error(`cannot write ${image}`);
  f.puts(IMAGE_TEXT);
  f.close();
  const status = update(dev, {
    url: URL, image, md5: IMAGE_MD5, dataDir: "/data", neededKiB: 4096, ...options,
  }, t.log);
  return { status, image };
}

/**
 * @template T
 * @param {T[]} list
 */
const last = (list) => list[list.length - 1];

/** The trace lines of the command operations. */
const isCommand = (/** @type {TraceLine} */ c) => c.op.startsWith("qelt_system");

/**
 * Nothing ran on this PC: every command was answered by the scenario.
 * @param {CaseContext} t
 */
function nothingRan(t) {
  eq(t.trace((c) => isCommand(c) && c.ran !== false).map((c) => c.command), [], "commands that ran on the PC");
}

test("a normal update verifies the image and asks for a reboot in 5 s", { scenario: scenario("normal") }, (t) => {
  const r = runUpdate(t, { rebootDelay: 5 });
  eq(r.status, DONE, "status");
  eq(t.lines, [
    "download attempt 1: done",
    "image verified; running firmware 2.4.1",
    "reboot in 5 s",
  ], "output");
  eq(t.trace("qelt_async_reboot").map((c) => [c.seconds, c.result]), [[5, 0]], "reboot requests (seconds, result)");
  eq(t.trace(isCommand).map((c) => c.command), [
    `wget -q -O '${r.image}' '${URL}'`,
    "fw_printenv -n version",
  ], "commands");
  nothingRan(t);
});

test("without a reboot delay no reboot is requested", { scenario: scenario("normal") }, (t) => {
  eq(runUpdate(t).status, DONE, "status");
  eq(t.trace("qelt_async_reboot").length, 0, "reboot requests");
});

test("a full disk stops the update before anything is downloaded", { scenario: scenario("disk-full") }, (t) => {
  eq(runUpdate(t, { rebootDelay: 5 }).status, NO_SPACE, "status");
  eq(t.lines, ["not enough space in /data: 1200 KiB free, 4096 KiB needed"], "output");
  eq(t.trace().map((c) => c.op), ["qelt_sysinfo_get_freedisk"], "operations");
});

test("a download that fails twice is retried and then works", { scenario: scenario("download-flaky") }, (t) => {
  eq(runUpdate(t, { rebootDelay: 5 }).status, DONE, "status");
  eq(t.lines.slice(0, 3), [
    "download attempt 1: exit status 4",
    "download attempt 2: exit status 4",
    "download attempt 3: done",
  ], "output");
  eq(t.trace("qelt_system_blocked").map((c) => c.result), [4, 4, 0], "download statuses");
  nothingRan(t);
});

// A scenario made by the test itself: normal.json with the download down.
const normal = JSON.parse(std.loadFile(scenario("normal")) ?? "{}");
const downloadDown = { ...normal, commands: [{ prefix: "wget ", status: 4 }, ...normal.commands.slice(1)] };

test("a download that keeps failing gives up after three attempts", { scenario: downloadDown }, (t) => {
  eq(runUpdate(t, { rebootDelay: 5 }).status, DOWNLOAD_FAILED, "status");
  eq(last(t.lines), "download failed after 3 attempts", "last line");
  eq(t.trace((c) => c.op === "qelt_md5_hash_file" || c.op === "qelt_async_reboot").length, 0,
     "hash or reboot after a failed download");
  nothingRan(t);
});

test("a device that cannot hash the file refuses the image", { scenario: scenario("md5-fails") }, (t) => {
  const r = runUpdate(t, { rebootDelay: 5 });
  eq(r.status, BAD_IMAGE, "status");
  eq(last(t.lines), `cannot read ${r.image}`, "last line");
  eq(t.trace("qelt_md5_hash_file").map((c) => [c.path, c.result, c.from]), [[r.image, -1, "fail"]], "hash calls");
  eq(t.trace("qelt_async_reboot").length, 0, "reboot requests");
});

test("an image with another digest is refused", { scenario: scenario("normal") }, (t) => {
  const r = runUpdate(t, { md5: "0".repeat(32), rebootDelay: 5 });
  eq(r.status, BAD_IMAGE, "status");
  eq(last(t.lines), `digest mismatch: ${IMAGE_MD5}, expected ${"0".repeat(32)}`, "last line");
});

run();
