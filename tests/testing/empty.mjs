// No cases: the run must not pass.
import { run } from "../../device/host/testing.mjs";

run();
