// A device status report printed as JSON: identity, uptime, memory, disk
// space and idle CPU.
//   build/qjs examples/device_report.mjs [PATH ...]
// Each PATH (default "/") names a file system whose space is reported.
import { commonClass } from "../build/commonClass.so";

const c = new commonClass();
const paths = scriptArgs.length > 1 ? scriptArgs.slice(1) : ["/"];

/**
 * Used share in percent with one decimal, or null when the device gave no
 * usable figures (the counters answer negative numbers on failure).
 * @param {number} total
 * @param {number} free
 */
const usedPercent = (total, free) =>
  total > 0 && free >= 0 ? Math.round((1000 * (total - free)) / total) / 10 : null;

/** @param {number} kib a counter in KiB; null for a failure answer */
const kibOrNull = (kib) => (kib >= 0 ? kib : null);

const totalMem = c.getTotalmem();
const freeMem = c.getFreemem();

const report = {
  // The identifier buffers leave room for the text and its NUL.
  chipId: c.getCpuid(64),
  uuid: c.getUuid(64),
  mac: c.getUuid2mac(32),
  uptimeSeconds: c.getUptime(),
  memory: { totalKiB: kibOrNull(totalMem), freeKiB: kibOrNull(freeMem), usedPercent: usedPercent(totalMem, freeMem) },
  disks: paths.map((path) => {
    const total = c.getTotaldisk(path);
    const free = c.getFreedisk(path);
    return { path, totalKiB: kibOrNull(total), freeKiB: kibOrNull(free), usedPercent: usedPercent(total, free) };
  }),
  // Sampled over a short window, so this call takes a moment.
  cpuIdlePercent: c.getFreecpu(),
};

print(JSON.stringify(report, null, 2));
