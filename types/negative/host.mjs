// The qjs host's globals and modules: each marked line must be a type error.
import * as std from "std";
import * as os from "os";

std.loadFile("/etc/hostname").trim(); // error TS2531
std.open("/etc/hostname", "r").close(); // error TS2531
std.err.write("text", 0, 4); // error TS2345
os.remove(); // error TS2554
scriptArgs.push(1); // error TS2345
const f = std.open("/tmp/x", "w");
if (f) f.read(new Uint8Array(4), 0, 4); // error TS2345
std.exit("1"); // error TS2345 (last: nothing after a call to exit is checked)
