// A tour of commonClass: run it with the qjs built beside the module,
//   build/qjs examples/tour.mjs
// On a PC the device libraries are the host stand-in, so every answer below
// comes from this machine.
import { commonClass } from "../build/commonClass.so";

const c = new commonClass();
const show = (label, value) => print(`${label.padEnd(28)} ${value}`);

print("== Device information");
show("uptime (s)", c.getUptime());
show("memory total / free (KiB)", `${c.getTotalmem()} / ${c.getFreemem()}`);
show("disk / total / free (KiB)", `${c.getTotaldisk("/")} / ${c.getFreedisk("/")}`);
show("free CPU (%)", c.getFreecpu());
show("chip id", c.getCpuid(64));
show("uuid", c.getUuid(64));
show("MAC from uuid", c.getUuid2mac(32));
show("chip id in 8 bytes", c.getCpuid(8));
