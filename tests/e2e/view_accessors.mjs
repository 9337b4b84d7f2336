// View accessors and Error hooks a script replaced before its first import of
// the real module: the module reads views through the engine's own accessors
// and runs none of the script's, even where they would free the data
// argument's buffer while the key is measured (valgrind checks that nothing
// freed is read).
import * as std from "std";
import { eq, done, toHex } from "./check.mjs";

let calls = 0;
let target = null;
// Frees target's memory once where the engine can (transfer, else resize),
// as a hostile getter would; counts every call.
function act() {
  calls++;
  const b = target;
  target = null;
  if (b && typeof b.transfer === "function") b.transfer(1);
  else if (b && typeof b.resize === "function") b.resize(0);
}
function hook(o, name) {
  const d = Object.getOwnPropertyDescriptor(o, name);
  Object.defineProperty(o, name, { configurable: true, get() { act(); return d.get.call(this); } });
}
for (const name of ["buffer", "byteOffset", "byteLength"]) hook(DataView.prototype, name);
hook(Object.getPrototypeOf(Uint8Array.prototype), "byteLength");
const isView = ArrayBuffer.isView;
ArrayBuffer.isView = (v) => { act(); return isView(v); };
if ("prepareStackTrace" in Error) Error.prepareStackTrace = () => { act(); return ""; };

// The module is imported only now, after the changes above.
import("../../build/commonClass.so").then(({ commonClass }) => {
  const c = new commonClass();
  const key16 = (n = 16) => new Uint8Array(n).fill(5).buffer;
  const keys = {
    "DataView": () => new DataView(key16()),
    "fixed-length Uint8Array": () => new Uint8Array(key16(32), 0, 16),
  };
  const plain = new Uint8Array(4000).fill(7).buffer;
  const cipher = c.aes128Pkcs7PaddingEncode(plain, key16());
  const recipher = c.aes128Pkcs7PaddingEncode(cipher, key16());
  // A copy of cipher in a buffer of its own, resizable where the engine has them.
  const copy = () => {
    const b = new ArrayBuffer(cipher.byteLength, { maxByteLength: 2 * cipher.byteLength });
    new Uint8Array(b).set(new Uint8Array(cipher));
    return b;
  };
  for (const [name, key] of Object.entries(keys)) {
    for (const [op, expected] of [["Decode", plain], ["Encode", recipher]]) {
      const b = copy();
      const data = new DataView(b);
      target = b;
      calls = 0;
      const out = c[`aes128Pkcs7Padding${op}`](data, key());
      eq(calls, 0, `${op} with a ${name} key: no script ran`);
      eq(toHex(out), toHex(expected), `${op} with a ${name} key`);
    }
  }
  // The engine's error for a detached key calls no Error hook of the script.
  if (typeof ArrayBuffer.prototype.transfer === "function") {
    const key = new DataView(key16());
    key.buffer.transfer();
    target = copy();
    calls = 0;
    eq(c.aes128Pkcs7PaddingDecode(new DataView(target), key).byteLength, 0, "detached key");
    eq(calls, 0, "detached key: no script ran");
  }
  done("view_accessors");
}).catch((e) => {
  print(`${e}\n${e.stack || ""}`);
  std.exit(1);
});
