// Identifiers simulated through the environment (run with QELT_CHIP_ID,
// QELT_UUID and QELT_MAC set by the test).
import * as std from "std";
import { commonClass } from "../../build/commonClass.so";
import { eq, done } from "./check.mjs";

const c = new commonClass();
eq(c.getCpuid(64), std.getenv("QELT_CHIP_ID"), "chip id from QELT_CHIP_ID");
eq(c.getUuid(64), std.getenv("QELT_UUID"), "uuid from QELT_UUID");
eq(c.getUuid2mac(64), std.getenv("QELT_MAC"), "mac from QELT_MAC");
done("device_env");
