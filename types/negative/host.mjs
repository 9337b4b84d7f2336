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
std.getenv("HOME").length; // error TS2532 (undefined when not set)
std.popen("ls"); // error TS2554 (the mode is needed)
std.popen("ls", "r").close(); // error TS2531
os.exec("ls -l"); // error TS2345 (an argument list, run without a shell)
os.sleep(); // error TS2554
os.setTimeout("print(1)", 10); // error TS2345
os.clearTimeout(3); // error TS2345 (only a handle from setTimeout)
std.exit("1"); // error TS2345 (last: nothing after a call to exit is checked)
