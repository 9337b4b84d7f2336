// Cases that fail, run by check_helper.cmake: each failure is one
// `not ok` line with its message, and the run exits with status 1.
import * as std from "std";
import { commonClass } from "../../build/commonClass.so";
import { test, run, eq, throws } from "../../device/host/testing.mjs";

const dev = new commonClass();

test("passes", { scenario: { uptime: 1 } }, () => eq(dev.getUptime(), 1, "uptime"));
test("a value differs", { scenario: { uptime: 1 } }, () => eq(dev.getUptime(), 2, "uptime"));
test("bytes differ", () => eq(new Uint8Array([0, 255]), new Uint8Array([0, 254]), "digest"));
test("nothing thrown", () => { throws(() => 1, undefined, "parse"); });
test("a name with # in it", () => { throw new Error("line one\nline two"); });
test("a message that reads as a directive", () => { throw new Error("TODO: got 1"); });
test("a thrown text", () => { throw "plain"; });
test("an async case that fails", async () => {
  await Promise.resolve();
  eq(std.getenv("QELT_HOST_SCENARIO"), "set", "QELT_HOST_SCENARIO");
});
test("an unreadable scenario file", { scenario: "/nonexistent/scenario.json" }, () => {});
test("passes after the failures", () => {});

run();
