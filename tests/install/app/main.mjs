// An application script written once for the PC and the device: installed
// as <libdir>/<app>/main.mjs, it imports the module relative to itself, from
// <libdir>/qjs/, whatever the prefix and the library folder's name
// (docs/integrating.md).
import { commonClass } from "../qjs/commonClass.so";

const device = new commonClass();
if (device.calculateBcc([1, 2]) !== 3 || typeof device.getUptime() !== "number") {
  throw new Error("commonClass answered wrongly");
}
print("app: ok");
