// Method-layer benchmarks of commonClass, run by the built qjs against the
// host stand-in. Every figure of a ratio is measured in this one run.
//   cmake --build build --target bench_js        (after `npm ci --ignore-scripts`)
//   build/qjs build/bench/js/bench.mjs [--smoke]  (--smoke: small counts, for CI)
// Times are the best of several rounds (the least disturbed one), in ns per
// call unless marked. The targets are reported, never asserted.
import * as std from "std";
import { commonClass } from "../../build/commonClass.so";
import * as native from "../../build/bench_native.so";
import CryptoJS from "../../build/crypto-js.bundle.mjs";

const smoke = scriptArgs.includes("--smoke");
const c = new commonClass();
const now = native.nowNs;

// Scales a full-run iteration count down for a smoke run.
const count = (n) => (smoke ? Math.max(1, Math.ceil(n / 200)) : n);
const rounds = smoke ? 1 : 9;

// Times each [body, n] case as body(n), in interleaved rounds so that a slow
// spell of the machine hits all cases of a comparison alike; the best time
// per iteration of each case, in ns.
function measure(...cases) {
  const best = cases.map(() => Infinity);
  for (let r = 0; r < rounds; r++) {
    cases.forEach(([body, n], j) => {
      const t0 = now();
      body(n);
      best[j] = Math.min(best[j], (now() - t0) / n);
    });
  }
  return best;
}

const fmt = (ns) => (ns >= 1e6 ? `${(ns / 1e6).toFixed(3)} ms` : ns >= 1e3 ? `${(ns / 1e3).toFixed(2)} us` : `${ns.toFixed(1)} ns`);
const row = (label, ...cells) => print(`  ${label.padEnd(32)}${cells.map((x) => String(x).padStart(15)).join("")}`);
const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, "0")).join("");

print(`commonClass method-layer benchmarks${smoke ? " (smoke run: small counts, figures are rough)" : ""}`);

// ---- 1. Per-call overhead ----
// crc32() is the method to time: it computes nothing and calls no device
// operation; with no argument its only work is the string conversion of
// `undefined`, which the engine answers with a predefined atom's text,
// without allocating. So it shows the method layer's dispatch (lookup on the
// prototype, the native call, the int result) plus that one conversion.
// getFreecpu samples /proc/stat for 100 ms; the other counters make a system
// call (getUptime, shown for comparison) or read /proc.
{
  const n = count(600_000);
  // The reference is called as a method too, once found on the object
  // itself and once, as commonClass methods are, on its prototype.
  const ref = { noop: native.noop };
  const inherited = Object.create(ref);
  const [loop, noop, noopProto, crc, uptime] = measure(
    [(k) => { for (let i = 0; i < k; i++); }, n],
    [(k) => { for (let i = 0; i < k; i++) ref.noop(); }, n],
    [(k) => { for (let i = 0; i < k; i++) inherited.noop(); }, n],
    [(k) => { for (let i = 0; i < k; i++) c.crc32(); }, n],
    [(k) => { for (let i = 0; i < k; i++) c.getUptime(); }, n]);
  print("\n1. Per-call overhead (ns per call; \"net\" excludes the empty loop)");
  row("", "total", "net");
  row("empty loop", fmt(loop), "");
  row("native noop()", fmt(noop), fmt(noop - loop));
  row("native noop() on a prototype", fmt(noopProto), fmt(noopProto - loop));
  row("c.crc32()", fmt(crc), fmt(crc - loop));
  row("c.getUptime() (clock_gettime)", fmt(uptime), fmt(uptime - loop));
  row("ratio crc32() / noop()", (crc / noop).toFixed(2), ((crc - loop) / (noop - loop)).toFixed(2));
  row("ratio crc32() / prototype noop()", (crc / noopProto).toFixed(2), ((crc - loop) / (noopProto - loop)).toFixed(2));
}

// ---- 2. Byte-array marshalling ----
// md5Hash(array) against readBytes(array), which reads the elements with the
// same routine (cc::to_byte_array) and does nothing else. What md5Hash does
// beyond that is the MD5 itself and its 16-element result Array; md5Bytes
// times the same MD5 over an ArrayBuffer, so "md5Hash - MD5" is the method's
// marshalling, compared with the read-only loop.
const marshalling = [];
{
  print("\n2. Byte-array marshalling: md5Hash(Array) vs native readBytes(Array)");
  row("elements", "md5Hash", "readBytes", "MD5 alone", "ratio", "net ratio", "ns/elem read");
  for (const [size, iters] of [[16, 400_000], [1024, 10_000], [65536, 150]]) {
    const arr = Array.from({ length: size }, (_, i) => (i * 31 + 7) & 0xff);
    const buf = Uint8Array.from(arr).buffer;
    if (native.readBytes(arr) !== size || hex(c.md5Hash(arr)) !== hex(c.md5Hash(new Uint8Array(buf))))
      throw new Error("unexpected result");
    const n = count(iters);
    const [md5, read, hash] = measure(
      [(k) => { for (let i = 0; i < k; i++) c.md5Hash(arr); }, n],
      [(k) => { for (let i = 0; i < k; i++) native.readBytes(arr); }, n],
      [(k) => { for (let i = 0; i < k; i++) native.md5Bytes(buf); }, n]);
    const net = (md5 - hash) / read;
    marshalling.push({ size, md5, read, hash, net });
    row(String(size), fmt(md5), fmt(read), fmt(hash), (md5 / read).toFixed(3), net.toFixed(3), (read / size).toFixed(2));
  }
  // Per-element cost from the two large sizes: fixed costs drop out.
  const [, m1, m2] = marshalling;
  const slope = (f) => (f(m2) - f(m1)) / (m2.size - m1.size);
  const md5Slope = slope((m) => m.md5), readSlope = slope((m) => m.read), hashSlope = slope((m) => m.hash);
  row("ns per element, 1024 -> 65536", md5Slope.toFixed(2), readSlope.toFixed(2), hashSlope.toFixed(2),
      (md5Slope / readSlope).toFixed(3), ((md5Slope - hashSlope) / readSlope).toFixed(3));
  print("  (ratio = md5Hash / readBytes; net ratio = (md5Hash - MD5 alone) / readBytes)");
  print(`  target: marshalling within 1.1x of the read-only loop at 65536 elements: net ${m2.net.toFixed(3)}x ` +
        `(${m2.net <= 1.1 ? "met" : "NOT met"}), raw ${(m2.md5 / m2.read).toFixed(3)}x including the MD5`);
}

// ---- 2b. Binary data into a byte-array argument ----
// An ArrayBuffer, a DataView or an 8-bit typed array is copied at once, with
// no element reads: md5Hash over one should cost the MD5 (md5Bytes over the
// same bytes) and one copy.
{
  print("\n2b. md5Hash(binary data) vs the MD5 alone (native md5Bytes over an ArrayBuffer)");
  row("form", "size", "md5Hash", "MD5 alone", "ratio");
  const targets = [];
  for (const [size, iters] of [[16, 400_000], [65536, 300]]) {
    const buf = Uint8Array.from({ length: size }, (_, i) => (i * 31 + 7) & 0xff).buffer;
    const forms = [["Uint8Array", new Uint8Array(buf)], ["Int8Array", new Int8Array(buf)],
                   ["Uint8ClampedArray", new Uint8ClampedArray(buf)], ["DataView", new DataView(buf)],
                   ["ArrayBuffer", buf]];
    const expected = hex(c.md5Hash(Array.from(new Uint8Array(buf))));
    const n = count(iters);
    for (const [form, data] of forms) {
      if (hex(c.md5Hash(data)) !== expected) throw new Error(`md5Hash(${form}) differs`);
      const [md5, hash] = measure(
        [(k) => { for (let i = 0; i < k; i++) c.md5Hash(data); }, n],
        [(k) => { for (let i = 0; i < k; i++) native.md5Bytes(buf); }, n]);
      row(form, String(size), fmt(md5), fmt(hash), (md5 / hash).toFixed(3));
      if (size === 65536) targets.push([form, md5 / hash]);
    }
  }
  const worst = targets.reduce((a, b) => (b[1] > a[1] ? b : a));
  print(`  target: a 64 KiB view at most 1.1x the MD5 alone: worst ${worst[0]} ${worst[1].toFixed(3)}x ` +
        `(${worst[1] <= 1.1 ? "met" : "NOT met"})`);
}

// ---- 3. PKCS#7 methods against crypto-js ----
{
  print("\n3. aes128Pkcs7PaddingEncode + Decode vs crypto-js (AES-128-ECB, PKCS#7), enc+dec per message");
  const opts = { mode: CryptoJS.mode.ECB, padding: CryptoJS.pad.Pkcs7 };
  const key = Uint8Array.from({ length: 16 }, (_, i) => (i * 17 + 3) & 0xff).buffer;
  const cjsKey = CryptoJS.lib.WordArray.create(new Uint8Array(key));
  const wordsToBuffer = (wa) => {
    const out = new Uint8Array(wa.sigBytes);
    for (let i = 0; i < wa.sigBytes; i++) out[i] = (wa.words[i >>> 2] >>> (24 - (i % 4) * 8)) & 0xff;
    return out.buffer;
  };
  // Both sides take and give ArrayBuffers.
  const moduleEncDec = (data) => c.aes128Pkcs7PaddingDecode(c.aes128Pkcs7PaddingEncode(data, key), key);
  const cjsEncrypt = (data) => CryptoJS.AES.encrypt(CryptoJS.lib.WordArray.create(new Uint8Array(data)), cjsKey, opts);
  const cjsEncDec = (data) => wordsToBuffer(CryptoJS.AES.decrypt(cjsEncrypt(data), cjsKey, opts));

  row("bytes", "module", "crypto-js", "speed-up");
  let speedup64k = 0;
  for (const [size, iters, cjsIters] of [[16, 100_000, 5_000], [1024, 20_000, 200], [65536, 400, 4]]) {
    const data = Uint8Array.from({ length: size }, (_, i) => (i * 7 + 1) & 0xff).buffer;
    const ours = c.aes128Pkcs7PaddingEncode(data, key);
    const theirs = wordsToBuffer(cjsEncrypt(data).ciphertext);
    if (hex(ours) !== hex(theirs)) throw new Error(`ciphertexts differ at ${size} bytes`);
    if (hex(moduleEncDec(data)) !== hex(data) || hex(cjsEncDec(data)) !== hex(data))
      throw new Error(`round trip failed at ${size} bytes`);
    const [mod, cjs] = measure(
      [(k) => { for (let i = 0; i < k; i++) moduleEncDec(data); }, count(iters)],
      [(k) => { for (let i = 0; i < k; i++) cjsEncDec(data); }, smoke ? 1 : cjsIters]);
    if (size === 65536) speedup64k = cjs / mod;
    row(String(size), fmt(mod), fmt(cjs), `${(cjs / mod).toFixed(1)}x`);
  }
  print("  same ciphertext from both at every size (checked before timing)");
  print(`  target: at least 50x faster than crypto-js at 64 KiB: ${speedup64k.toFixed(1)}x, ${speedup64k >= 50 ? "met" : "NOT met"}`);
}

// ---- 4. Heap growth ----
{
  // This qjs's std module has no getMemoryUsage(); the figures come from the
  // engine's JS_ComputeMemoryUsage through bench_native.memoryUsage().
  const source = typeof std.getMemoryUsage === "function" ? "std.getMemoryUsage() exists, but " : "";
  print(`\n4. Heap figures around many calls (${source}JS_ComputeMemoryUsage after std.gc(); RSS from /proc)`);
  // /proc files have no size, so they are read as a stream, not with loadFile.
  const rss = () => {
    const f = std.open("/proc/self/status", "r");
    const text = f ? f.readAsString() : "";
    f?.close();
    return Number(/VmRSS:\s+(\d+)/.exec(text)?.[1] ?? NaN);
  };
  // The "before" record itself stays alive through a run: one object.
  const snapshot = () => { std.gc(); return { ...native.memoryUsage(), rssKiB: rss() }; };
  const keys = ["mallocSize", "mallocCount", "memoryUsedSize", "objCount", "arrayCount", "strCount", "rssKiB"];
  const arr64 = Array.from({ length: 64 }, (_, i) => i);
  const runs = [
    [`${count(1_000_000)} x getUptime()`, () => { for (let i = 0, n = count(1_000_000); i < n; i++) c.getUptime(); }],
    [`${count(1_000_000)} x crc32()`, () => { for (let i = 0, n = count(1_000_000); i < n; i++) c.crc32(); }],
    [`${count(100_000)} x md5Hash(64 elements)`, () => { for (let i = 0, n = count(100_000); i < n; i++) c.md5Hash(arr64); }],
  ];
  row("", ...keys);
  snapshot(); // first use compiles and allocates what the snapshots need
  for (const [label, body] of runs) {
    const before = snapshot();
    body();
    const after = snapshot();
    print(`  ${label}`);
    row("  before", ...keys.map((k) => before[k]));
    row("  after", ...keys.map((k) => after[k]));
    row("  growth", ...keys.map((k) => after[k] - before[k]));
  }
  print("  (each growth includes the \"before\" record itself, alive through its run: 1 object)");
}
print("\ndone");
