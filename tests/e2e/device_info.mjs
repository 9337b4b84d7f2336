// Device information through the host stand-in.
import * as std from "std";
import { commonClass } from "../../build/commonClass.so";
import { check, eq, done } from "./check.mjs";

const c = new commonClass();

function sh(command) {
  const f = std.popen(command, "r");
  const out = f.readAsString();
  f.close();
  return out.trim();
}

// Uptime in seconds: /proc/uptime, to the second.
const uptime = c.getUptime();
const procUptime = Number(sh("cat /proc/uptime").split(" ")[0]);
check(Number.isInteger(uptime) && uptime >= 0, "uptime is a count of seconds");
check(Math.abs(uptime - procUptime) <= 2, `uptime ${uptime} near /proc/uptime ${procUptime}`);

// Memory in KiB: free is positive and not above total.
const total = c.getTotalmem();
const free = c.getFreemem();
const memTotal = Number(/MemTotal:\s+(\d+)/.exec(sh("cat /proc/meminfo"))[1]);
eq(total, Math.min(memTotal, 2 ** 31 - 1), "total memory is MemTotal");
check(free > 0 && free <= total, `free memory ${free} within total ${total}`);

// Disk in KiB, as df reports it (df rounds up to whole KiB blocks).
const dfSize = Number(sh("df -k --output=size / | tail -n 1"));
const dfAvail = Number(sh("df -k --output=avail / | tail -n 1"));
const disk = c.getTotaldisk("/");
check(Math.abs(disk - Math.min(dfSize, 2 ** 31 - 1)) <= 1, `total disk ${disk} vs df ${dfSize}`);
const freeDisk = c.getFreedisk("/");
check(freeDisk >= 0 && freeDisk <= disk, "free disk within total");
check(Math.abs(freeDisk - Math.min(dfAvail, 2 ** 31 - 1)) <= 1024 * 64,
      `free disk ${freeDisk} vs df ${dfAvail}`);
eq(c.getTotaldisk("/no/such/dir"), -1, "a path that cannot be examined");

// Free CPU in percent.
const cpu = c.getFreecpu();
check(Number.isInteger(cpu) && cpu >= 0 && cpu <= 100, `free cpu ${cpu} is a percentage`);

// Identifiers: stable text forms; too small a buffer gives null.
const chip = c.getCpuid(64);
check(/^[0-9a-f]{16}$/.test(chip), `chip id ${chip} is 16 hex digits`);
eq(c.getCpuid(64), chip, "chip id is stable");
eq(c.getCpuid(4), null, "chip id does not fit in 4 bytes");
eq(c.getCpuid(17), chip, "16 digits and the NUL fit in 17 bytes");
eq(c.getCpuid(16), null, "but not in 16");

const uuid = c.getUuid(64);
check(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/.test(uuid), `uuid ${uuid}`);
eq(c.getUuid(36), null, "uuid needs 37 bytes");

const mac = c.getUuid2mac(32);
check(/^([0-9a-f]{2}:){5}[0-9a-f]{2}$/.test(mac), `mac ${mac}`);
const first = parseInt(mac.slice(0, 2), 16);
eq(first & 3, 2, "locally administered unicast address");

done("device_info");
