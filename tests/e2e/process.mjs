// Commands and reboot through the host stand-in.
import { commonClass } from "../../build/commonClass.so";
import { eq, done } from "./check.mjs";

const c = new commonClass();

// Exit statuses: the command's own, and 128 + signal for a killed one.
eq(c.system("true"), 0, "system: success");
eq(c.system("exit 3"), 3, "system: exit status");
eq(c.system("kill -9 $$"), 137, "system: killed by SIGKILL");
eq(c.systemBrief("echo this line is discarded; exit 4"), 4, "systemBrief");
eq(c.systemBlocked("cat"), 0, "systemBlocked: stdin is /dev/null, so cat ends");
eq(c.systemBlocked("read line; exit 5"), 5, "systemBlocked: read gets end of input");

// Captured output: at most n bytes; the rest is drained, never overflowing.
eq(c.systemWithRes("printf hello", 2), "he", "first n bytes");
eq(c.systemWithRes("printf hello", 64), "hello", "all of a short output");
eq(c.systemWithRes("printf hello", 0), "", "size 0");
eq(c.systemWithRes("printf hello", -1), "", "negative size");
eq(c.systemWithRes("head -c 1048576 /dev/zero | tr '\\0' x", 4), "xxxx", "1 MiB output, 4 bytes kept");
eq(c.systemWithRes("printf 'a\\0b'", 8), "a", "text ends at a NUL");
const big = c.systemWithRes("head -c 100000 /dev/zero | tr '\\0' y", 200000);
eq(big.length, 100000, "large capture");

// Reboot is simulated on a PC: it only reports the request.
eq(c.asyncReboot(5), 0, "reboot request");
eq(c.asyncReboot(-1), -1, "negative delay refused");
done("process");
