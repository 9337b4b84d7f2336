// Runs the updater on the device:
//   qjs update.mjs URL IMAGE MD5 [REBOOT_DELAY]
// The image goes to /data, which must have room for 4096 KiB.
import * as std from "std";
import { commonClass } from "../../build/commonClass.so";
import { update } from "./updater.mjs";

if (scriptArgs.length < 4) {
  std.err.puts("usage: qjs update.mjs URL IMAGE MD5 [REBOOT_DELAY]\n");
  std.exit(64);
}
const [, url, image, md5, delay] = scriptArgs;
const status = update(new commonClass(), {
  url,
  image,
  md5: md5.toLowerCase(),
  dataDir: "/data",
  neededKiB: 4096,
  rebootDelay: delay === undefined ? undefined : Number(delay),
}, (line) => print(line));
std.exit(status);
