// Hashes a file through the module; run with wrap_md5_file.so preloaded,
// the wrapper reports the call on stderr and the digest is the device's.
import { commonClass } from "../../build/commonClass.so";

const path = scriptArgs[1];
const digest = new commonClass().md5HashFile(path);
if (digest === null) throw new Error(`md5HashFile(${path}) failed`);
print(digest.map((b) => (b < 16 ? "0" : "") + b.toString(16)).join(""));
