// libFuzzer target: every commonClass method, called with values built from
// the input, against a fake device whose answers the input also chooses.
//
// The input is a small program (its layout is in README.md next to this file):
// a shared ArrayBuffer, a device text, then up to kMaxCalls calls. Each call
// picks a method, the fake device's behaviour for that call, the `this` value
// and the arguments; every value is a kind plus parameters (numbers, strings
// with NULs and lone surrogates, holey arrays, array-likes with absurd
// lengths, ArrayBuffers live, detached, resizable and transferred, typed
// arrays and DataViews over them (length-tracking, fixed, out of bounds),
// Symbols, BigInts, throwing getters, valueOf/toString and Proxy traps,
// values that detach, resize or transfer a buffer or call back into the
// module while they are converted). Features an engine lacks (resizable
// buffers, transfer) are feature-tested in script, so that every input runs
// on every engine.
//
// The engine runtime has a counting, limited allocator: every input must
// give back each allocation it made, and when the runtime is freed it must
// hold no objects and no allocations. Besides the sanitizers the target
// aborts when a method leaves an exception pending behind a normal result,
// returns JS_EXCEPTION with nothing pending, writes into an immutable
// ArrayBuffer, reads a buffer or view as other bytes than it holds, or
// answers something the fake's answer rules out (a failure answer coming
// back as a success, a result that does not hold what the device handed
// over).
//
// The module writes one file itself (base64_2binfile): that method only ever
// gets a fixed path in a private temporary directory, removed after each
// input (so that a later call of an input replaces what an earlier one
// wrote). Every other path, and every command, goes to the fake device only.
#include <malloc.h>
#include <sanitizer/common_interface_defs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_alloc.hpp"
#include "fake_device.hpp"
#include "module/class_record.hpp"
#include "module/engine_shim.hpp"
#include "module/quickjs_api.hpp"

namespace {

// ---- The methods, in the order of the module's method table ----

enum Method : int {
  kGetUptime,
  kGetTotalmem,
  kGetFreemem,
  kGetTotaldisk,
  kGetFreedisk,
  kGetCpuid,
  kGetUuid,
  kGetUuid2mac,
  kGetFreecpu,
  kBase64Encode,
  kBase64Decode,
  kPkcs7Encode,
  kPkcs7Decode,
  kStringRsaDecrypt,
  kArrayBufferRsaDecrypt,
  kEcbEncrypt,
  kEcbDecrypt,
  kCbcEncrypt,
  kCbcDecrypt,
  kSystem,
  kSystemBrief,
  kSystemWithRes,
  kSystemBlocked,
  kAsyncReboot,
  kCalculateBcc,
  kCrc32,
  kMd5Hash,
  kMd5HashFile,
  kHmacMd5Hash,
  kHmacMd5HashFile,
  kBase64ToBinfile,
  kBinfileToBase64,
  kMethodCount
};

struct MethodInfo {
  const char *name;
  int arity;
};

constexpr MethodInfo kMethods[kMethodCount] = {
    {"getUptime", 0},
    {"getTotalmem", 0},
    {"getFreemem", 0},
    {"getTotaldisk", 1},
    {"getFreedisk", 1},
    {"getCpuid", 1},
    {"getUuid", 1},
    {"getUuid2mac", 1},
    {"getFreecpu", 0},
    {"base64Encode", 2},
    {"base64Decode", 2},
    {"aes128Pkcs7PaddingEncode", 2},
    {"aes128Pkcs7PaddingDecode", 2},
    {"stringRsaDecrypt", 2},
    {"arrayBufferRsaDecrypt", 2},
    {"aes128EcbEncrypt", 2},
    {"aes128EcbDecrypt", 2},
    {"aes128CbcEncrypt", 3},
    {"aes128CbcDecrypt", 3},
    {"system", 1},
    {"systemBrief", 1},
    {"systemWithRes", 2},
    {"systemBlocked", 1},
    {"asyncReboot", 1},
    {"calculateBcc", 1},
    {"crc32", 1},
    {"md5Hash", 1},
    {"md5HashFile", 1},
    {"hmacMd5Hash", 2},
    {"hmacMd5HashFile", 2},
    {"base64_2binfile", 2},
    {"binfile_2base64", 1},
};

constexpr int kMaxCalls = 8;
constexpr int kMaxArgs = 4;
constexpr int kMaxDepth = 3;
// Engine memory per input; the module's own buffers come from malloc.
constexpr size_t kMemoryLimit = 128u << 20;
// Interrupt polls per input (one every 10000 calls or backward jumps):
// ends a Proxy trap or getter that the module would otherwise call for
// millions of elements.
constexpr int kPollBudget = 200;

void remove_tmp_dir();

[[noreturn]] void violation(const char *method, const char *what) {
  std::fprintf(stderr, "\n*** commonClass.%s: %s\n", method, what);
  remove_tmp_dir();
  std::abort();
}

// ---- Input reader: bytes from the front, zeros once it runs out ----

class Input {
 public:
  Input(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return u16() | static_cast<uint32_t>(u16()) << 16; }
  uint64_t u64() { return u32() | static_cast<uint64_t>(u32()) << 32; }
  std::string bytes(size_t n) {
    size_t left = static_cast<size_t>(end_ - p_);
    if (n > left) n = left;
    std::string s(reinterpret_cast<const char *>(p_), n);
    p_ += n;
    return s;
  }

 private:
  const uint8_t *p_;
  const uint8_t *end_;
};

// ---- Numbers ----

const double kNumbers[] = {0.0,
                           -0.0,
                           NAN,
                           INFINITY,
                           -INFINITY,
                           1,
                           -1,
                           2,
                           15,
                           16,
                           17,
                           31,
                           32,
                           255,
                           256,
                           1023,
                           1024,
                           1025,
                           4095,
                           4096,
                           4097,
                           65535,
                           65536,
                           2147483647.0,
                           2147483648.0,
                           -2147483648.0,
                           -2147483649.0,
                           4294967295.0,
                           4294967296.0,
                           4294967297.0,
                           4294967312.0,
                           1e9,
                           16777216,
                           16777217,
                           67108865,
                           9007199254740992.0,
                           -9007199254740992.0,
                           1e300,
                           -1e300,
                           5e-324,
                           0.5,
                           -0.5,
                           1.5,
                           16.9,
                           -16.9,
                           2147483631.0,
                           2147483632.0,
                           1073741824.0,
                           -16,
                           -4096};
constexpr size_t kNumberCount = sizeof kNumbers / sizeof kNumbers[0];

// Byte arrays up to 64 MiB are read element by element, by design. Free
// numbers between 1 MiB and 64 MiB are folded below 1 MiB so that an input
// cannot spend seconds in such a loop; the table above keeps the boundaries
// that matter (16 MiB, 64 MiB + 1, 2^31, ...).
double fold(double x) {
  constexpr double kLow = 1 << 20, kHigh = 1 << 26;
  if (std::fabs(x) > kLow && std::fabs(x) <= kHigh) return std::fmod(x, kLow);
  return x;
}

// ---- The fake device, scripted per call ----

struct DeviceScript {
  bool active = false;            // handlers installed; otherwise the fake's defaults
  bool write = false;             // garbage written into every buffer handed over
  bool from_text = false;         // ... taken from the device text, else the fill byte
  bool null_buffers = false;      // operations returning new buffers return NULL
  bool out_on_failure = false;    // out pointers set even when failing
  bool no_trailing_zero = false;  // base64_decode's buffer without its extra zero byte
  bool keep_nuls = false;         // returned texts keep NULs inside
  uint8_t answer_sel = 0;
  uint32_t new_len = 0;  // size of new buffers handed out
  uint8_t fill = 0;
  std::string text;  // the input's device text
};

// What an operation answered, for the result checks.
struct Answer {
  std::string op;
  int32_t ret = 0;
  bool buffer = false;         // a new buffer was handed out
  int64_t given = -1;          // the size the module passed, if any
  std::vector<uint8_t> bytes;  // what the module may show: new buffer or written output
};

DeviceScript g_dev;
std::vector<Answer> g_answers;

// The bytes the ArrayBuffer arguments of a call hold when it starts, if no
// script changes any buffer during the call (-1: not known).
struct Measured {
  int64_t data = -1;
  int64_t key = -1;
};

const int32_t kAnswers[] = {0,         -1,         1,          -2,   16,   17,    15,
                            255,       1023,       1024,       1025, 4096, 65536, INT32_MAX,
                            INT32_MIN, 0x7fffffef, 0x7ffffff0, -16,  100,  32};
constexpr size_t kAnswerCount = sizeof kAnswers / sizeof kAnswers[0];
const uint32_t kNewLengths[] = {0, 1, 2, 15, 16, 17, 31, 32, 255, 256, 1024, 1025, 4096, 65536};
constexpr size_t kNewLengthCount = sizeof kNewLengths / sizeof kNewLengths[0];

int32_t clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

// The operation's answer; some selectors answer relative to the size given.
int32_t answer(int64_t given) {
  switch (g_dev.answer_sel) {
    case 0xf0:
      return clamp32(given);
    case 0xf1:
      return clamp32(given + 1);
    case 0xf2:
      return clamp32(given - 1);
    case 0xf3:
      return static_cast<int32_t>(g_dev.new_len);
    default:
      return kAnswers[g_dev.answer_sel % kAnswerCount];
  }
}

int32_t record(const char *op, int32_t ret, int64_t given = -1, bool buffer = false,
               std::vector<uint8_t> bytes = {}) {
  g_answers.push_back(Answer{op, ret, buffer, given, std::move(bytes)});
  return ret;
}

// Garbage into a buffer the module handed over: exactly n bytes, never more.
void scribble(void *p, int64_t n) {
  if (!g_dev.write || !p || n <= 0) return;
  uint8_t *b = static_cast<uint8_t *>(p);
  const std::string &t = g_dev.text;
  if (g_dev.from_text && !t.empty()) {
    for (int64_t i = 0; i < n;) {
      size_t k = static_cast<size_t>(n - i) < t.size() ? static_cast<size_t>(n - i) : t.size();
      std::memcpy(b + i, t.data(), k);
      i += static_cast<int64_t>(k);
    }
  } else {
    std::memset(b, g_dev.fill, static_cast<size_t>(n));
  }
}

std::vector<uint8_t> copy_of(const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return std::vector<uint8_t>(b, b + n);
}

// Content of a new binary buffer: new_len bytes, zeros allowed.
std::vector<uint8_t> new_content() {
  std::vector<uint8_t> v(g_dev.new_len, g_dev.fill);
  const std::string &t = g_dev.text;
  if (g_dev.from_text && !t.empty())
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint8_t>(t[i % t.size()]);
  return v;
}

// Content of a new NUL-terminated text (without the NUL).
std::vector<uint8_t> text_content() {
  std::vector<uint8_t> v(g_dev.text.begin(), g_dev.text.end());
  if (!g_dev.keep_nuls)
    for (uint8_t &c : v)
      if (c == 0) c = 'A';
  return v;
}

// A malloc'ed NUL-terminated copy of text, exactly its size.
char *new_text(const std::vector<uint8_t> &text) {
  std::vector<uint8_t> z(text);
  z.push_back(0);
  return reinterpret_cast<char *>(fake::new_bytes(z));
}

void install_device() {
  fake::Device &d = fake::device();
  auto counter = [](const char *op) { return [op]() { return record(op, answer(-1)); }; };
  auto by_path = [](const char *op) {
    return [op](const char *) { return record(op, answer(-1)); };
  };
  d.uptime = counter("uptime");
  d.totalmem = counter("totalmem");
  d.freemem = counter("freemem");
  d.freecpu = counter("freecpu");
  d.totaldisk = by_path("totaldisk");
  d.freedisk = by_path("freedisk");
  d.system = by_path("system");
  d.system_brief = by_path("system_brief");
  d.system_blocked = by_path("system_blocked");
  d.chip_id = [](char *buf, int32_t size) {
    scribble(buf, size);
    return record("chip_id", answer(size), size);
  };
  d.uuid = [](char *buf, uint32_t size) {
    scribble(buf, size);
    return record("uuid", answer(size), size);
  };
  d.uuid2mac = [](char *buf, uint32_t size) {
    scribble(buf, size);
    return record("uuid2mac", answer(size), size);
  };
  d.system_with_res = [](const char *, char *out, int32_t size) {
    scribble(out, size);
    return record("system_with_res", answer(size), size);
  };
  d.async_reboot = [](int32_t seconds) { return record("async_reboot", answer(seconds)); };

  d.base64_encode = [](const char *, int32_t len) -> char * {
    if (g_dev.null_buffers) {
      record("base64_encode", 0, len);
      return nullptr;
    }
    std::vector<uint8_t> text = text_content();
    record("base64_encode", 0, len, true, text);
    return new_text(text);
  };
  d.base64_decode = [](const char *, int32_t len, int32_t *out_len) -> unsigned char * {
    if (g_dev.null_buffers) {
      int32_t count = answer(len);
      if (g_dev.out_on_failure && out_len) *out_len = count;
      record("base64_decode", count, len);
      return nullptr;
    }
    std::vector<uint8_t> data = new_content();
    // A count never larger than the buffer; smaller, zero or negative is allowed.
    int32_t count = answer(len);
    if (count > static_cast<int32_t>(data.size())) count = static_cast<int32_t>(data.size());
    if (out_len) *out_len = count;
    std::vector<uint8_t> buf(data);
    if (!g_dev.no_trailing_zero) buf.push_back(0);
    record("base64_decode", count, len, true, data);
    return fake::new_bytes(buf);
  };
  d.binfile_2base64 = [](const char *, char **out) {
    int32_t ret = answer(-1);
    bool hand_out = ret < 0 ? g_dev.out_on_failure : !g_dev.null_buffers;
    std::vector<uint8_t> text = text_content();
    if (hand_out && out) *out = new_text(text);
    return record("binfile_2base64", ret, -1, hand_out, text);
  };

  d.calculate_bcc = [](int32_t, const unsigned char *, int32_t len) {
    return record("calculate_bcc", answer(len), len);
  };
  d.md5_hash = [](const unsigned char *, int32_t len, unsigned char *digest) {
    scribble(digest, 16);
    return record("md5_hash", answer(len), len, false, copy_of(digest, 16));
  };
  d.md5_hash_file = [](const char *, unsigned char *digest) {
    scribble(digest, 16);
    return record("md5_hash_file", answer(16), 16, false, copy_of(digest, 16));
  };
  d.hmac_md5_hash = [](const char *, int32_t, const char *, int32_t, unsigned char *out) {
    scribble(out, 1024);
    return record("hmac_md5_hash", answer(1024), 1024, false, copy_of(out, 1024));
  };
  d.hmac_md5_hash_file = [](const char *, const unsigned char *, int32_t, unsigned char *digest) {
    scribble(digest, 16);
    return record("hmac_md5_hash_file", answer(16), 16, false, copy_of(digest, 16));
  };

  d.rsa_decrypt = [](const unsigned char *, int32_t len, const unsigned char *, int32_t,
                     unsigned char **out_plain) {
    int32_t ret = answer(len);
    std::vector<uint8_t> plain = new_content();
    if (ret < 0) {
      if (g_dev.out_on_failure && out_plain) *out_plain = fake::new_bytes(plain);
      return record("rsa_decrypt", ret, len, g_dev.out_on_failure);
    }
    if (g_dev.null_buffers) return record("rsa_decrypt", ret, len);
    if (ret > static_cast<int32_t>(plain.size())) ret = static_cast<int32_t>(plain.size());
    if (out_plain) *out_plain = fake::new_bytes(plain);
    return record("rsa_decrypt", ret, len, true, plain);
  };
  d.char2hexchar = [](const unsigned char *data, int32_t len, char *out, int32_t out_size) {
    if (g_dev.write) {
      scribble(out, out_size);
    } else if (len >= 0 && out_size >= 2 * static_cast<int64_t>(len)) {
      static const char kHex[] = "0123456789abcdef";
      for (int32_t i = 0; i < len; i++) {
        out[2 * i] = kHex[data[i] >> 4];
        out[2 * i + 1] = kHex[data[i] & 15];
      }
    }
    return record("strops_char2hexchar", answer(out_size), out_size);
  };

  auto ecb = [](const char *op) {
    return [op](const unsigned char *, const unsigned char *, unsigned char *out) {
      scribble(out, 16);
      return record(op, answer(16), 16, false, copy_of(out, 16));
    };
  };
  d.aes128_ecb_encrypt = ecb("aes128_ecb_encrypt");
  d.aes128_ecb_decrypt = ecb("aes128_ecb_decrypt");
  auto cbc = [](const char *op) {
    return [op](unsigned char *out, const unsigned char *, uint32_t len, const unsigned char *,
                const unsigned char *) {
      scribble(out, len);
      std::vector<uint8_t> shown;
      if (len <= 65536) shown = copy_of(out, len);
      return record(op, answer(len), len, false, std::move(shown));
    };
  };
  d.aes128_cbc_encrypt_buffer = cbc("aes128_cbc_encrypt_buffer");
  d.aes128_cbc_decrypt_buffer = cbc("aes128_cbc_decrypt_buffer");
}

void script_device(Input &in, const std::string &text) {
  uint8_t flags = in.u8();
  g_dev = DeviceScript{};
  g_dev.active = flags & 0x01;
  g_dev.write = flags & 0x02;
  g_dev.from_text = flags & 0x04;
  g_dev.null_buffers = flags & 0x08;
  g_dev.out_on_failure = flags & 0x10;
  g_dev.no_trailing_zero = flags & 0x20;
  g_dev.keep_nuls = flags & 0x40;
  g_dev.answer_sel = in.u8();
  uint8_t len_sel = in.u8();
  g_dev.new_len = len_sel % (kNewLengthCount + 1) == kNewLengthCount
                      ? static_cast<uint32_t>(text.size())
                      : kNewLengths[len_sel % (kNewLengthCount + 1)];
  g_dev.fill = in.u8();
  g_dev.text = text;
  fake::reset();
  if (g_dev.active) install_device();
}

// ---- Tracing (COMMONCLASS_FUZZ_TRACE=1), to read what an input does ----

bool tracing() {
  static const bool on = [] {
    const char *t = std::getenv("COMMONCLASS_FUZZ_TRACE");
    return t && *t == '1';
  }();
  return on;
}

// ---- Engine runtime with a counting, limited allocator ----

// The limit is kept here rather than by JS_SetMemoryLimit: quickjs-ng checks
// its limit before it calls the allocator, which could then not tell that an
// allocation was refused.
struct Heap {
  size_t live = 0;       // blocks handed out and not released
  size_t bytes = 0;      // their usable sizes
  bool refused = false;  // an allocation was refused (memory limit)

  // Whether `more` bytes fit under the limit (no wrap-around for huge sizes);
  // if not, the refusal is noted.
  bool fits(size_t more) {
    if (more <= kMemoryLimit && bytes <= kMemoryLimit - more) return true;
    refused = true;
    return false;
  }
};

struct HeapHooks {
  static void *alloc(void *opaque, size_t size) {
    if (size == 0) return nullptr;
    Heap *h = static_cast<Heap *>(opaque);
    if (!h->fits(size)) return nullptr;
    void *p = std::malloc(size);
    if (p) {
      h->live++;
      h->bytes += usable(p);
    }
    return p;
  }
  static void release(void *opaque, void *p) {
    Heap *h = static_cast<Heap *>(opaque);
    h->live--;
    h->bytes -= usable(p);
    std::free(p);
  }
  static void *resize(void *opaque, void *p, size_t size) {
    Heap *h = static_cast<Heap *>(opaque);
    size_t old = usable(p);
    if (size > old && !h->fits(size - old)) return nullptr;
    void *q = std::realloc(p, size);
    if (q) h->bytes = h->bytes - old + usable(q);
    return q;
  }
  static size_t usable(const void *p) { return malloc_usable_size(const_cast<void *>(p)); }
};

const JSMallocFunctions kHeap = test_support::MallocFunctions<HeapHooks>::get();

// SharedArrayBuffer memory, as qjs (the module's host) provides it. With
// these functions an engine allocates a growable buffer's maximum length at
// once; without them quickjs-ng 0.10.1 and the master snapshot allocate only
// its initial length, and grow() lets script write past it (their bug, which
// scripts reach without the module).
void *sab_alloc(void *, size_t size) { return std::malloc(size); }
void sab_free(void *, void *p) { std::free(p); }

std::string g_tmp_dir;   // private directory for base64_2binfile's file
std::string g_out_path;  // the only path base64_2binfile ever gets
// The file at g_out_path before the current call: the calls of one input
// share it, so that a later call replaces what an earlier one wrote.
bool g_out_existed = false;
std::vector<uint8_t> g_out_before;

bool read_out_file(std::vector<uint8_t> &content) {
  content.clear();
  FILE *f = std::fopen(g_out_path.c_str(), "rb");
  if (!f) return false;
  int c;
  while ((c = std::fgetc(f)) != EOF) content.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return true;
}

// Value factories for the kinds that are easiest to write in script. No
// loops, and no `throw null` (a thrown null is indistinguishable from "no
// exception pending" to the checks). __ab is the input's shared ArrayBuffer,
// __detach(b) detaches an ArrayBuffer, __call(i, a, b) calls the method i
// modulo the method count (i converted as an int32) with (a, b) from inside
// a conversion; the helpers in kHelpers make and change resizable buffers
// and views.
constexpr char kFactories[] = R"JS([
  (a, b) => ({ length: a, 0: b, 1: b, 15: b, 16: b }),
  (a, b) => ({ get length() { throw new RangeError('length getter'); } }),
  (a, b) => ({ length: 4, 0: a, get 2() { throw new Error('element getter'); } }),
  (a, b) => ({ length: { valueOf() { throw new Error('length valueOf'); } } }),
  (a, b) => ({ length: Symbol('length') }),
  (a, b) => ({ length: 3n, 0: a }),
  (a, b) => new Proxy([a, b], { get() { throw new Error('get trap'); } }),
  (a, b) => new Proxy({}, { get(t, k) { return k === 'length' ? a : b; } }),
  (a, b) => new Proxy([a, b, 3], { has() { throw 1; }, getOwnPropertyDescriptor() { throw 2; },
                                   ownKeys() { throw 3; }, getPrototypeOf() { throw 4; } }),
  (a, b) => new Proxy({}, { get(t, k) { if (typeof k === 'symbol') throw new Error('trap'); return b; } }),
  (a, b) => ({ valueOf() { throw new Error('valueOf'); }, toString() { return String(b); } }),
  (a, b) => ({ toString() { throw new Error('toString'); }, valueOf() { return a; } }),
  (a, b) => ({ [Symbol.toPrimitive]() { throw new TypeError('toPrimitive'); } }),
  (a, b) => ({ get [Symbol.toPrimitive]() { throw 5; } }),
  (a, b) => ({ valueOf() { return {}; }, toString() { return {}; } }),
  (a, b) => ({ valueOf() { return a; }, toString() { return b; } }),
  (a, b) => ({ [Symbol.toPrimitive]() { return a; } }),
  (a, b) => Symbol(typeof a === 'string' ? a : 'sym'),
  (a, b) => Symbol.for('k'),
  (a, b) => Symbol.iterator,
  (a, b) => [a, , b, , , a],
  (a, b) => { const r = []; r[(Number(a) >>> 0) & 0xffff] = b; return r; },
  (a, b) => { const r = [a, b, 1, 2]; r.length = (Number(a) >>> 0) & 0xffff; return r; },
  (a, b) => Object.assign(Object.create([1, 2, 3]), { 1: a }),
  (a, b) => Object.create(null),
  (a, b) => new [Uint8Array, Int8Array, Uint8ClampedArray, Uint16Array, Int32Array, Float32Array,
                 Float64Array, BigInt64Array][(Number(a) >>> 0) % 8]((Number(b) >>> 0) & 0xff),
  (a, b) => new Uint8Array(__ab),
  (a, b) => new DataView(__ab),
  (a, b) => new Uint8Array(__ab).subarray(1),
  (a, b) => new SharedArrayBuffer((Number(a) >>> 0) & 0xff),
  (a, b) => new Proxy(__ab, {}),
  (a, b) => Object.create(__ab),
  (a, b) => __ab.slice(1),
  (a, b) => ({ toString() { __detach(__ab); return String(b); } }),
  (a, b) => ({ get length() { __detach(__ab); return a; } }),
  (a, b) => ({ valueOf() { __detach(__ab); return a; } }),
  (a, b) => ({ toString() { __call(a, b, b); return 'reentered'; } }),
  (a, b) => ({ length: 2, get 0() { __call(a, b, __ab); return 7; } }),
  (a, b) => ({ valueOf() { __call(a, __ab, b); return 16; } }),
  (a, b) => String(a).repeat((Number(b) >>> 0) & 0x3ff),
  (a, b) => String.fromCharCode(0xd800, Number(a) & 0xffff, 0xdfff, 0, 0xdc00, 0xd83d),
  (a, b) => '\u{1F600}\0\uD800' + String(b),
  (a, b) => function () { return a; },
  (a, b) => new Proxy(function () {}, { apply() { throw 6; }, get() { throw 7; } }),
  (a, b) => new Error(String(b)),
  (a, b) => new Date(NaN),
  (a, b) => /re/g,
  (a, b) => new Map([[0, a]]),
  (a, b) => ({ length: a, valueOf: null, toString: null }),
  (a, b) => [Symbol()],
  (a, b) => [1n, 2n],
  (a, b) => [{ valueOf() { throw 8; } }],
  (a, b) => [[a], [b]],
  (a, b) => new Array((Number(a) >>> 0) & 0xffff),
  (a, b) => new String(b),
  (a, b) => new Number(a),
  (a, b) => Object.defineProperty([1, 2, 3], 1, { get() { throw 9; } }),
  (a, b) => Object.freeze([a, b]),
  (a, b) => ({ get length() { return { valueOf() { return a; } }; } }),
  (a, b) => new Uint8Array(__ab, 0, 0),
  // Resizable buffers, views over them, transfer() (see kHelpers).
  (a, b) => __rabOf(__n8(a), __n8(a) + __n8(b)),
  (a, b) => __resize(__rabOf(32, 64), __sizes[__n8(b) % 8]),
  (a, b) => __view(a, b, __rabOf(32, 64)),
  (a, b) => __view(a, b, __shared()),
  (a, b) => { const r = __rabOf(32, 64), v = new Uint8Array(r).subarray(__n8(a) & 15);
              __resize(r, __sizes[__n8(b) % 8]); return v; },
  (a, b) => ({ valueOf() { __resize(__shared(), __sizes[__n8(b) % 8]); return a; },
               toString() { __resize(__shared(), __sizes[__n8(b) % 8]); return String(a); } }),
  (a, b) => ({ length: 16, get 0() { __resize(__shared(), 0); return a; }, 1: b }),
  (a, b) => ({ get length() { __resize(__shared(), __sizes[__n8(b) % 8]); return a; } }),
  (a, b) => ({ toString() { __transfer(__shared()); return String(b); } }),
  (a, b) => { const r = __rabOf(__n8(a) & 0xf8, 64), v = new __views[__n8(b) % 8](r);
              __transfer(r, __n8(b) & 8 ? 0 : undefined); return v; },
  (a, b) => __transfer(__rabOf(32, 64), __sizes[__n8(a) % 8]),
  (a, b) => { const r = __rabOf(32, 64), n = __n8(a) & 0x3f;
              return r.transferToFixedLength ? r.transferToFixedLength(n) : r.slice(0, n); },
  (a, b) => { const r = __rabOf(32, 32), c = r.slice(0);
              const i = r.transferToImmutable ? r.transferToImmutable() : r;
              if (i !== r) __immutables.push([i, c]);
              return __n8(a) & 1 ? new Uint8Array(i, __n8(b) & 15) : i; },
  (a, b) => { let s; try { s = new SharedArrayBuffer(16, { maxByteLength: 64 }); }
              catch (e) { s = new SharedArrayBuffer(16); }
              if (s.growable) s.grow(16 + (__n8(b) & 0x30));
              return __n8(a) & 1 ? new Uint8Array(s) : s; },
])JS";

// Helpers of the factories for resizable buffers. Where the engine has no
// resize() or transfer() (feature-tested here), they make fixed buffers and
// detach instead, so that an input builds comparable values on every engine.
// __rab is the input's resizable buffer, made from __ab's bytes on first use
// and dropped when the input ends.
constexpr char kHelpers[] = R"JS(
var __rab;
// Immutable buffers the input made, each with a copy of its bytes.
var __immutables = [];
var __resizable = typeof ArrayBuffer.prototype.resize === 'function';
var __transferable = typeof ArrayBuffer.prototype.transfer === 'function';
var __views = [Uint8Array, Int8Array, Uint8ClampedArray, Uint16Array, Int32Array, Float64Array,
               BigInt64Array, DataView];
// The sizes a 32-byte buffer is resized to: a view from byte 8 lies out of
// bounds below 8 bytes (length-tracking) or 24 (16 bytes, fixed).
var __sizes = [0, 4, 8, 12, 24, 32, 48, 64];
function __n8(x) { return (Number(x) >>> 0) & 0xff; }
// A buffer of n bytes that can grow to m bytes: __ab's first bytes, 0xa5 after them.
function __rabOf(n, m) {
  const r = new ArrayBuffer(n, { maxByteLength: n > m ? n : m });
  const u = new Uint8Array(r), k = __ab.byteLength < n ? __ab.byteLength : n;
  u.fill(0xa5);
  if (k) u.set(new Uint8Array(__ab, 0, k));
  return r;
}
// At least 32 bytes and whole 8-byte elements; a new one once an earlier
// call transferred it away.
function __shared() {
  if (__rab === undefined || __rab.detached === true) {
    const n = __ab.byteLength < 32 ? 32 : (__ab.byteLength + 7) & ~7;
    __rab = __rabOf(n, n + 32);
  }
  return __rab;
}
// b resized to n bytes (at most its maximum); a fixed or detached b stays.
// __mutated() tells the target that a buffer changed.
function __resize(b, n) {
  if (__resizable && b.resizable) {
    __mutated();
    try { b.resize(n < b.maxByteLength ? n : b.maxByteLength); } catch (e) {}
  }
  return b;
}
// b detached, its bytes handed to a new buffer of n bytes (b's length if undefined).
function __transfer(b, n) {
  __mutated();
  if (__transferable) return b.transfer(n);
  const c = b.slice(0, n);
  __detach(b);
  return c;
}
// The byteLength getters of the built-ins, taken before any input runs.
var __byteLengths = [ArrayBuffer.prototype, Object.getPrototypeOf(Int8Array.prototype),
                     DataView.prototype, globalThis.SharedArrayBuffer && SharedArrayBuffer.prototype]
  .filter((p) => p).map((p) => Object.getOwnPropertyDescriptor(p, 'byteLength').get);
// The bytes the module reads from v as an ArrayBuffer argument: none from a
// primitive, a buffer's or view's byteLength (a view detached or out of
// bounds has none); -1 for other objects (array-likes, Proxies) and where
// the engine cannot tell (older ones throw for a detached buffer). Runs no
// script of the input.
function __bytes(v) {
  if (v === null || (typeof v !== 'object' && typeof v !== 'function')) return 0;
  for (const get of __byteLengths) {
    try { return get.call(v); } catch (e) {}
  }
  return ArrayBuffer.isView(v) ? 0 : -1;
}
// Whether every immutable buffer of the input still holds its bytes; forgets them.
function __intact() {
  const list = __immutables;
  __immutables = [];
  return list.every(([i, c]) => {
    const x = new Uint8Array(i), y = new Uint8Array(c);
    return x.length === y.length && x.every((e, k) => e === y[k]);
  });
}
// A view over r (grown to 32 bytes first if an earlier call shrank it), then
// r resized to __sizes[b % 8] bytes and, if b has bit 3, back to 32. Bits of
// a: 0-2 the view's constructor, 3 a fixed 16 bytes (else length-tracking),
// 4 from byte 0 (else 8).
function __view(a, b, r) {
  const s = __n8(a), t = __n8(b), V = __views[s % 8], off = s & 16 ? 0 : 8;
  if (r.byteLength < 32) __resize(r, 32);
  const v = s & 8 ? new V(r, off, 16 / (V.BYTES_PER_ELEMENT || 1)) : new V(r, off);
  __resize(r, __sizes[t % 8]);
  if (t & 8) __resize(r, 32);
  return v;
}
)JS";

constexpr char kSetup[] =
    "import { commonClass } from 'commonClass';\n"
    "globalThis.__c = new commonClass();\n"
    "globalThis.__proto = Object.getPrototypeOf(globalThis.__c);\n"
    "Symbol.for('k');\n"  // the registry entry a factory uses, made once
    // The engine creates built-in properties on first access: touch them all
    // now, so that an input's allocations are not mixed with such first uses.
    "const seen = new Set();\n"
    "const walk = (o, depth) => {\n"
    "  if (o === null || (typeof o !== 'object' && typeof o !== 'function')) return;\n"
    "  if (seen.has(o) || depth > 6) return;\n"
    "  seen.add(o);\n"
    "  for (const k of Reflect.ownKeys(o)) {\n"
    "    const d = Object.getOwnPropertyDescriptor(o, k);\n"
    "    if (d) { walk(d.value, depth + 1); walk(d.get, depth + 1); walk(d.set, depth + 1); }\n"
    "  }\n"
    "  walk(Object.getPrototypeOf(o), depth + 1);\n"
    "};\n"
    "walk(globalThis, 0);\n";

class Session {
 public:
  Session() {
    rt_ = JS_NewRuntime2(&kHeap, &heap_);
    if (!rt_) violation("<runtime>", "JS_NewRuntime2 failed");
    JS_SetInterruptHandler(rt_, &Session::interrupt, this);
    JSSharedArrayBufferFunctions sab{};
    sab.sab_alloc = sab_alloc;
    sab.sab_free = sab_free;
    JS_SetSharedArrayBufferFunctions(rt_, &sab);
    ctx_ = JS_NewContext(rt_);
    if (!ctx_ || !js_init_module(ctx_, "commonClass")) violation("<runtime>", "set-up failed");
    JS_SetContextOpaque(ctx_, this);

    JSValue r = cc::engine::settle_module_result(
        ctx_, JS_Eval(ctx_, kSetup, sizeof kSetup - 1, "<setup>", JS_EVAL_TYPE_MODULE));
    if (JS_IsException(r)) violation("<runtime>", "the set-up module threw");
    JS_FreeValue(ctx_, r);
    JSValue global = JS_GetGlobalObject(ctx_);
    instance_ = JS_GetPropertyStr(ctx_, global, "__c");
    proto_ = JS_GetPropertyStr(ctx_, global, "__proto");
    for (int i = 0; i < kMethodCount; i++) {
      methods_[i] = JS_GetPropertyStr(ctx_, proto_, kMethods[i].name);
      if (!JS_IsFunction(ctx_, methods_[i])) violation(kMethods[i].name, "not on the prototype");
    }
    JSValue string_ctor = JS_GetPropertyStr(ctx_, global, "String");
    from_char_code_ = JS_GetPropertyStr(ctx_, string_ctor, "fromCharCode");
    JS_FreeValue(ctx_, string_ctor);
    JS_SetPropertyStr(ctx_, global, "__detach",
                      JS_NewCFunction(ctx_, &Session::detach, "__detach", 1));
    JS_SetPropertyStr(ctx_, global, "__call",
                      JS_NewCFunction(ctx_, &Session::reenter, "__call", 3));
    JS_SetPropertyStr(ctx_, global, "__mutated",
                      JS_NewCFunction(ctx_, &Session::mutated, "__mutated", 0));
    static const uint8_t kNone = 0;
    JS_SetPropertyStr(ctx_, global, "__ab", JS_NewArrayBufferCopy(ctx_, &kNone, 0));
    JSValue h = JS_Eval(ctx_, kHelpers, sizeof kHelpers - 1, "<helpers>", JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(h)) violation("<runtime>", "the helpers do not compile");
    JS_FreeValue(ctx_, h);
    intact_ = JS_GetPropertyStr(ctx_, global, "__intact");
    bytes_ = JS_GetPropertyStr(ctx_, global, "__bytes");
    JS_FreeValue(ctx_, global);

    factories_ =
        JS_Eval(ctx_, kFactories, sizeof kFactories - 1, "<factories>", JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(factories_)) violation("<runtime>", "the factories do not compile");
    JSValue n = JS_GetPropertyStr(ctx_, factories_, "length");
    int32_t count = 0;
    JS_ToInt32(ctx_, &count, n);
    JS_FreeValue(ctx_, n);
    for (int32_t i = 0; i < count; i++)
      factory_list_.push_back(JS_GetPropertyUint32(ctx_, factories_, i));
  }

  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Frees everything and checks that nothing was left behind.
  ~Session() {
    for (JSValue &f : factory_list_) JS_FreeValue(ctx_, f);
    JS_FreeValue(ctx_, factories_);
    JS_FreeValue(ctx_, from_char_code_);
    JS_FreeValue(ctx_, intact_);
    JS_FreeValue(ctx_, bytes_);
    for (JSValue &m : methods_) JS_FreeValue(ctx_, m);
    JS_FreeValue(ctx_, proto_);
    JS_FreeValue(ctx_, instance_);
    JS_FreeContext(ctx_);
    JS_RunGC(rt_);
    JSMemoryUsage usage;
    JS_ComputeMemoryUsage(rt_, &usage);
    if (usage.obj_count != 0) {
      std::fprintf(stderr, "runtime still holds %lld objects\n",
                   static_cast<long long>(usage.obj_count));
      violation("<runtime>", "objects left behind (a missing JS_FreeValue)");
    }
    JS_FreeRuntime(rt_);
    if (heap_.live != 0) {
      // An engine that serves small blocks from pages (the master snapshot)
      // hides a small leak from the per-input count until here.
      std::fprintf(stderr,
                   "%zu engine allocations not released, by one of the inputs this runtime "
                   "served: run them with COMMONCLASS_FUZZ_FRESH=1 to find it\n",
                   heap_.live);
      violation("<runtime>", "allocations left behind (a missing JS_FreeValue/JS_FreeCString)");
    }
  }

  JSContext *ctx() const { return ctx_; }

  // Starts an input: its shared ArrayBuffer, a full interrupt budget.
  void begin_input(const std::string &bytes) {
    JS_RunGC(rt_);
    // Nothing ran since the last input ended and was counted.
    live_at_start_ = counted_ ? live_at_end_ : live();
    counted_ = false;
    polls_ = 0;
    set_shared_buffer(bytes);
  }

  // Ends an input: the change in live engine allocations it made, which is
  // 0 unless it leaked or was the first to use some engine cache.
  long end_input() {
    // Script runs here: a spent interrupt budget must not stop it.
    polls_ = 0;
    JSValue intact = JS_Call(ctx_, intact_, JS_UNDEFINED, 0, nullptr);
    if (JS_IsException(intact))
      JS_FreeValue(ctx_, JS_GetException(ctx_));  // out of memory: cannot tell
    else if (!JS_ToBool(ctx_, intact))
      violation("<input>", "wrote into an immutable ArrayBuffer");
    JS_FreeValue(ctx_, intact);
    set_shared_buffer(std::string());
    JS_RunGC(rt_);
    live_at_end_ = live();
    counted_ = true;
    if (tracing() && live_at_end_ != live_at_start_)
      std::fprintf(stderr, "%zu engine allocations live before the input, %zu after it\n",
                   live_at_start_, live_at_end_);
    return static_cast<long>(live_at_end_) - static_cast<long>(live_at_start_);
  }

  void set_shared_buffer(const std::string &bytes) {
    static const uint8_t kNone = 0;
    JSValue global = JS_GetGlobalObject(ctx_);
    JS_SetPropertyStr(
        ctx_, global, "__ab",
        JS_NewArrayBufferCopy(
            ctx_, bytes.empty() ? &kNone : reinterpret_cast<const uint8_t *>(bytes.data()),
            bytes.size()));
    JS_SetPropertyStr(ctx_, global, "__rab", JS_UNDEFINED);
    JS_FreeValue(ctx_, global);
  }

  // One call of the program.
  void run_call(Input &in, const std::string &device_text);

  // A method call with the exception checks; the result belongs to the caller.
  JSValue call_method(int m, JSValueConst this_val, int argc, JSValueConst *argv) {
    if (depth_ == 0) heap_.refused = false;
    JSValue r = JS_Call(ctx_, methods_[m], this_val, argc, argv);
    JSValue ex = JS_GetException(ctx_);
    if (JS_IsException(r)) {
      // Under memory pressure the engine may throw null; only then is an
      // exception result with nothing pending acceptable.
      if (cc::engine::is_no_exception(ex) && !heap_.refused)
        violation(kMethods[m].name, "returned JS_EXCEPTION with no exception pending");
      if (depth_ > 0) {
        JS_Throw(ctx_, ex);  // hand it on to the conversion that called back
        return r;
      }
    } else if (!cc::engine::is_no_exception(ex)) {
      violation(kMethods[m].name, "left an exception pending behind a normal result");
    }
    JS_FreeValue(ctx_, ex);
    return r;
  }

 private:
  static int interrupt(JSRuntime *, void *opaque) {
    return ++static_cast<Session *>(opaque)->polls_ > kPollBudget;
  }

  static JSValue detach(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
    static_cast<Session *>(JS_GetContextOpaque(ctx))->mutations_++;
    if (argc > 0) JS_DetachArrayBuffer(ctx, argv[0]);
    return JS_UNDEFINED;
  }

  // __mutated(): a buffer is about to be resized or transferred.
  static JSValue mutated(JSContext *ctx, JSValueConst, int, JSValueConst *) {
    static_cast<Session *>(JS_GetContextOpaque(ctx))->mutations_++;
    return JS_UNDEFINED;
  }

  // __call(i, a, b): a method called back from inside a conversion.
  static JSValue reenter(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
    Session *s = static_cast<Session *>(JS_GetContextOpaque(ctx));
    if (s->depth_ >= 3) return JS_UNDEFINED;
    int32_t m = 0;
    if (argc > 0 && JS_ToInt32(ctx, &m, argv[0]) != 0) return JS_EXCEPTION;
    m = static_cast<int32_t>(static_cast<uint32_t>(m) % kMethodCount);
    JSValue args[2] = {argc > 1 ? argv[1] : JS_UNDEFINED, argc > 2 ? argv[2] : JS_UNDEFINED};
    JSValue path = JS_UNDEFINED;
    if (m == kBase64ToBinfile) args[0] = path = JS_NewString(ctx, g_out_path.c_str());
    s->reentered_ = true;
    s->depth_++;
    JSValue r = s->call_method(m, s->instance_, 2, args);
    s->depth_--;
    JS_FreeValue(ctx, path);
    return r;
  }

  JSValue value(Input &in, int depth);
  // The original line's JS_NewFloat64 converts to int32_t before checking
  // the range (undefined for NaN, infinities and |d| >= 2^31), so numbers are
  // made here: an int when d is one, else a float64.
  JSValue number(double d) {
    if (d >= INT32_MIN && d <= INT32_MAX && d == std::trunc(d) && !(d == 0 && std::signbit(d)))
      return JS_NewInt32(ctx_, static_cast<int32_t>(d));
    return test_support::new_float64(ctx_, d);
  }
  // __bytes(v), or -1 when it cannot be told.
  int64_t bytes_of(JSValueConst v) {
    JSValue n = JS_Call(ctx_, bytes_, JS_UNDEFINED, 1, &v);
    int64_t count = -1;
    if (JS_IsException(n) || JS_ToInt64(ctx_, &count, n) != 0) {
      JS_FreeValue(ctx_, JS_GetException(ctx_));  // spent interrupt budget, memory pressure
      count = -1;
    }
    JS_FreeValue(ctx_, n);
    return count;
  }
  void check_result(int m, JSValueConst result, const Measured &measured);
  std::string describe(JSValueConst v);
  // The engine's live allocations (costly on quickjs-ng: once per input).
  size_t live() { return test_support::engine_allocations(rt_, heap_.live); }

  Heap heap_;
  JSRuntime *rt_ = nullptr;
  JSContext *ctx_ = nullptr;
  JSValue instance_ = JS_UNDEFINED, proto_ = JS_UNDEFINED, factories_ = JS_UNDEFINED;
  JSValue from_char_code_ = JS_UNDEFINED, intact_ = JS_UNDEFINED, bytes_ = JS_UNDEFINED;
  JSValue methods_[kMethodCount];
  std::vector<JSValue> factory_list_;
  size_t live_at_start_ = 0;
  size_t live_at_end_ = 0;
  bool counted_ = false;  // live_at_end_ holds the count now
  int polls_ = 0;
  int depth_ = 0;
  int mutations_ = 0;  // buffers detached, resized or transferred by script
  bool reentered_ = false;
};

enum Kind : uint8_t {
  kUndefined,
  kNull,
  kBool,
  kInt32,
  kNumber,
  kDouble,
  kString,
  kUtf16,  // primitives first
  kArray,
  kHoley,
  kArrayLike,
  kArrayBuffer,
  kDetached,
  kShared,
  kBigInt,
  kFactory,
  kKindCount
};
constexpr uint8_t kPrimitiveKinds = kArray;

JSValue Session::value(Input &in, int depth) {
  uint8_t kind = in.u8() % kKindCount;
  if (depth <= 0) kind %= kPrimitiveKinds;
  JSValue v = JS_UNDEFINED;
  switch (kind) {
    case kUndefined:
      break;
    case kNull:
      v = JS_NULL;
      break;
    case kBool:
      v = JS_NewBool(ctx_, in.u8() & 1);
      break;
    case kInt32:
      v = number(fold(static_cast<int32_t>(in.u32())));
      break;
    case kNumber:
      v = number(kNumbers[in.u8() % kNumberCount]);
      break;
    case kDouble: {
      uint64_t bits = in.u64();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      v = number(fold(d));
      break;
    }
    case kString: {
      std::string s = in.bytes(in.u8());
      v = JS_NewStringLen(ctx_, s.data(), s.size());
      break;
    }
    case kUtf16: {
      int n = in.u8() % 32;
      std::vector<JSValue> units;
      for (int i = 0; i < n; i++) units.push_back(JS_NewInt32(ctx_, in.u16()));
      v = JS_Call(ctx_, from_char_code_, JS_UNDEFINED, n, units.data());
      break;
    }
    case kArray: {
      int n = in.u8() % 16;
      v = JS_NewArray(ctx_);
      for (int i = 0; i < n; i++) {
        JSValue e = value(in, depth - 1);
        if (!JS_IsException(v))
          JS_SetPropertyUint32(ctx_, v, static_cast<uint32_t>(i), e);
        else
          JS_FreeValue(ctx_, e);
      }
      break;
    }
    case kHoley:
    case kArrayLike: {
      JSValue length;
      uint8_t sel = in.u8();
      if (kind == kHoley)
        length = JS_NewInt32(ctx_, sel);
      else if (sel & 0x80)
        length = value(in, depth - 1);
      else
        length = number(kNumbers[sel % kNumberCount]);
      v = kind == kHoley ? JS_NewArray(ctx_) : JS_NewObject(ctx_);
      if (JS_IsException(v))
        JS_FreeValue(ctx_, length);
      else
        JS_SetPropertyStr(ctx_, v, "length", length);  // may throw for an array: ignored
      int n = in.u8() % 8;
      for (int i = 0; i < n; i++) {
        uint32_t index = in.u8();
        JSValue e = value(in, depth - 1);
        if (!JS_IsException(v))
          JS_SetPropertyUint32(ctx_, v, index, e);
        else
          JS_FreeValue(ctx_, e);
      }
      break;
    }
    case kArrayBuffer:
    case kDetached: {
      std::string s = in.bytes(in.u8());
      v = JS_NewArrayBufferCopy(ctx_, reinterpret_cast<const uint8_t *>(s.data()), s.size());
      if (kind == kDetached && !JS_IsException(v)) JS_DetachArrayBuffer(ctx_, v);
      break;
    }
    case kShared: {
      JSValue global = JS_GetGlobalObject(ctx_);
      v = JS_GetPropertyStr(ctx_, global, "__ab");
      JS_FreeValue(ctx_, global);
      break;
    }
    case kBigInt:
      v = JS_NewBigInt64(ctx_, static_cast<int64_t>(in.u64()));
      break;
    case kFactory: {
      size_t f = factory_list_.empty() ? 0 : in.u8() % factory_list_.size();
      JSValue ab[2] = {value(in, depth - 1), value(in, depth - 1)};
      if (tracing()) std::fprintf(stderr, "  value: factory %zu\n", f);
      if (!factory_list_.empty()) v = JS_Call(ctx_, factory_list_[f], JS_UNDEFINED, 2, ab);
      JS_FreeValue(ctx_, ab[0]);
      JS_FreeValue(ctx_, ab[1]);
      break;
    }
    default:
      break;
  }
  // A value that cannot be built (a throwing factory, memory pressure,
  // spent interrupt budget) is undefined.
  if (JS_IsException(v)) {
    JSValue ex = JS_GetException(ctx_);
    if (tracing()) {
      // The factories throw Errors and numbers; their message is a data property.
      JSValue m = JS_IsObject(ex) ? JS_GetPropertyStr(ctx_, ex, "message") : JS_DupValue(ctx_, ex);
      const char *text = JS_ToCString(ctx_, m);
      std::fprintf(stderr, "  value: not made (%s), undefined instead\n", text ? text : "?");
      JS_FreeCString(ctx_, text);
      JS_FreeValue(ctx_, m);
      JS_FreeValue(ctx_, JS_GetException(ctx_));
    }
    JS_FreeValue(ctx_, ex);
    v = JS_UNDEFINED;
  }
  // Setting properties may have thrown (a frozen array, a length out of range).
  JSValue stale = JS_GetException(ctx_);
  JS_FreeValue(ctx_, stale);
  return v;
}

// ---- Result checks: what the fake's answers determine ----

const Answer *answer_of(const char *op) {
  for (const Answer &a : g_answers)
    if (a.op == op) return &a;
  return nullptr;
}

bool array_buffer_bytes(JSContext *ctx, JSValueConst v, std::vector<uint8_t> &out) {
  size_t size = 0;
  uint8_t *p = JS_GetArrayBuffer(ctx, &size, v);
  if (!p) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return false;
  }
  out.assign(p, p + size);
  return true;
}

bool array_bytes(JSContext *ctx, JSValueConst v, std::vector<uint8_t> &out) {
  if (cc::engine::is_array(ctx, v) != 1) return false;
  JSValue n = JS_GetPropertyStr(ctx, v, "length");
  uint32_t len = 0;
  JS_ToUint32(ctx, &len, n);
  JS_FreeValue(ctx, n);
  out.clear();
  for (uint32_t i = 0; i < len; i++) {
    JSValue e = JS_GetPropertyUint32(ctx, v, i);
    int32_t b = -1;
    bool is_int = JS_VALUE_GET_TAG(e) == JS_TAG_INT;
    if (is_int) b = JS_VALUE_GET_INT(e);
    JS_FreeValue(ctx, e);
    if (!is_int || b < 0 || b > 255) return false;
    out.push_back(static_cast<uint8_t>(b));
  }
  return true;
}

bool number_is(JSValueConst v, double expected) {
  if (JS_VALUE_GET_TAG(v) == JS_TAG_INT) return JS_VALUE_GET_INT(v) == expected;
  if (JS_VALUE_GET_TAG(v) == JS_TAG_FLOAT64) return JS_VALUE_GET_FLOAT64(v) == expected;
  return false;
}

std::vector<uint8_t> prefix(const std::vector<uint8_t> &v, size_t n) {
  return std::vector<uint8_t>(v.begin(),
                              v.begin() + static_cast<std::ptrdiff_t>(n < v.size() ? n : v.size()));
}

size_t strnlen_of(const std::vector<uint8_t> &v, size_t n) {
  size_t k = 0;
  while (k < n && k < v.size() && v[k] != 0) k++;
  return k;
}

int64_t js_string_length(JSContext *ctx, JSValueConst v) {
  JSValue n = JS_GetPropertyStr(ctx, v, "length");
  int64_t len = -1;
  JS_ToInt64(ctx, &len, n);
  JS_FreeValue(ctx, n);
  return len;
}

void Session::check_result(int m, JSValueConst r, const Measured &measured) {
  const char *name = kMethods[m].name;
  std::vector<uint8_t> got;
  if (m == kCrc32 && !number_is(r, 0)) violation(name, "did not answer 0");
  if (m == kPkcs7Encode && (!array_buffer_bytes(ctx_, r, got) || got.size() % 16 != 0))
    violation(name, "did not answer an ArrayBuffer of whole blocks");
  if (m == kPkcs7Encode && measured.data >= 0) {
    // A whole key enciphers the data and its padding; a short one nothing.
    const size_t whole = (static_cast<size_t>(measured.data) / 16 + 1) * 16;
    const bool short_key = measured.key >= 0 && measured.key < 16;
    const bool whole_key = measured.key >= 16;
    if ((whole_key && got.size() != whole) || (short_key && !got.empty()) ||
        (!got.empty() && got.size() != whole))
      violation(name, "did not encipher exactly the bytes the data holds");
  }
  if (m == kPkcs7Decode && !array_buffer_bytes(ctx_, r, got))
    violation(name, "did not answer an ArrayBuffer");
  // The rest needs the device's answers, and no other call in between.
  if (!g_dev.active || reentered_) return;

  auto simple = [&](const char *op) {
    const Answer *a = answer_of(op);
    if (a && !number_is(r, a->ret)) violation(name, "did not pass the device's answer through");
  };
  switch (m) {
    case kGetUptime:
      simple("uptime");
      break;
    case kGetTotalmem:
      simple("totalmem");
      break;
    case kGetFreemem:
      simple("freemem");
      break;
    case kGetFreecpu:
      simple("freecpu");
      break;
    case kGetTotaldisk:
      simple("totaldisk");
      break;
    case kGetFreedisk:
      simple("freedisk");
      break;
    case kSystem:
      simple("system");
      break;
    case kSystemBrief:
      simple("system_brief");
      break;
    case kSystemBlocked:
      simple("system_blocked");
      break;
    case kAsyncReboot:
      simple("async_reboot");
      break;
    case kGetCpuid:
    case kGetUuid:
    case kGetUuid2mac: {
      const Answer *a = answer_of(m == kGetCpuid ? "chip_id" : m == kGetUuid ? "uuid" : "uuid2mac");
      if (!a) {
        if (!JS_IsNull(r)) violation(name, "answered text without asking the device");
        break;
      }
      if (a->given <= 0 || a->given > 4096)
        violation(name, "gave the device a buffer size outside 1..4096");
      if (a->ret == -1 && !JS_IsNull(r)) violation(name, "answered text for a failure (-1)");
      if (a->ret != -1) {
        if (!JS_IsString(r)) violation(name, "did not answer a string");
        if (js_string_length(ctx_, r) >= a->given)
          violation(name, "text longer than its buffer allows");
      }
      break;
    }
    case kSystemWithRes: {
      if (!JS_IsString(r)) violation(name, "did not answer a string");
      const Answer *a = answer_of("system_with_res");
      if (!a) {
        // A command with a NUL runs nothing.
        if (js_string_length(ctx_, r) != 0)
          violation(name, "answered output without running anything");
        break;
      }
      if (a->given < 0 || a->given > (16 << 20))
        violation(name, "gave the device a size outside 0..16 MiB");
      if (js_string_length(ctx_, r) > (a->given > 0 ? a->given : 0))
        violation(name, "text longer than the output buffer");
      break;
    }
    case kBase64Encode: {
      const Answer *a = answer_of("base64_encode");
      if (!a || !array_buffer_bytes(ctx_, r, got)) violation(name, "no ArrayBuffer");
      std::vector<uint8_t> want = a->buffer
                                      ? prefix(a->bytes, strnlen_of(a->bytes, a->bytes.size()))
                                      : std::vector<uint8_t>{};
      if (got != want) violation(name, "result is not the device's text");
      break;
    }
    case kBase64Decode: {
      const Answer *a = answer_of("base64_decode");
      if (!a || !array_buffer_bytes(ctx_, r, got)) violation(name, "no ArrayBuffer");
      std::vector<uint8_t> want;
      if (a->buffer && a->ret > 0)
        want = prefix(a->bytes, strnlen_of(a->bytes, static_cast<size_t>(a->ret)));
      if (got != want) violation(name, "result is not the decoded bytes up to the first zero");
      break;
    }
    case kBinfileToBase64: {
      const Answer *a = answer_of("binfile_2base64");
      if (!a) {
        // A path with a NUL is refused before the device is asked.
        if (!JS_IsNull(r)) violation(name, "answered text without asking the device");
        break;
      }
      bool success = a->ret >= 0 && a->buffer;
      if (!success && !JS_IsNull(r)) violation(name, "answered text for a failed read");
      if (success && !JS_IsString(r)) violation(name, "did not answer the text");
      break;
    }
    case kCalculateBcc: {
      const Answer *a = answer_of("calculate_bcc");
      if (a && !number_is(r, static_cast<uint32_t>(a->ret) & 0xffffu))
        violation(name, "not the low 16 bits of the device's BCC");
      break;
    }
    case kMd5Hash:
    case kMd5HashFile:
    case kHmacMd5HashFile: {
      const Answer *a = answer_of(m == kMd5Hash       ? "md5_hash"
                                  : m == kMd5HashFile ? "md5_hash_file"
                                                      : "hmac_md5_hash_file");
      if (!a) break;
      if (m != kMd5Hash && a->ret < 0) {
        if (!JS_IsNull(r)) violation(name, "answered a digest for a failed read");
        break;
      }
      if (!array_bytes(ctx_, r, got) || got != a->bytes)
        violation(name, "result is not the 16 digest bytes");
      break;
    }
    case kHmacMd5Hash: {
      const Answer *a = answer_of("hmac_md5_hash");
      if (!a) break;
      if (a->ret < 0 || a->ret > 1024) {
        if (!JS_IsNull(r)) violation(name, "answered bytes for a failure or an impossible count");
        break;
      }
      if (!array_buffer_bytes(ctx_, r, got) || got != prefix(a->bytes, static_cast<size_t>(a->ret)))
        violation(name, "result is not the bytes the device wrote");
      break;
    }
    case kStringRsaDecrypt:
    case kArrayBufferRsaDecrypt: {
      if (m == kArrayBufferRsaDecrypt && measured.data >= 0) {
        const Answer *hex = answer_of("strops_char2hexchar");
        if (hex && hex->given != 2 * measured.data)
          violation(name, "did not hand over the bytes the buffer holds (two hex digits each)");
      }
      if (m == kStringRsaDecrypt) {
        const Answer *d = answer_of("base64_decode");
        if (d && (!d->buffer || d->ret <= 0)) {
          if (!JS_IsNull(r)) violation(name, "answered a plaintext for text that did not decode");
          if (answer_of("rsa_decrypt")) violation(name, "decrypted nothing decoded");
          break;
        }
      }
      const Answer *a = answer_of("rsa_decrypt");
      if (!a) break;
      if (a->ret < 0 || !a->buffer) {
        if (!JS_IsNull(r)) violation(name, "answered a plaintext for a failed decryption");
        break;
      }
      if (!array_buffer_bytes(ctx_, r, got) || got != prefix(a->bytes, static_cast<size_t>(a->ret)))
        violation(name, "result is not the device's plaintext");
      break;
    }
    case kEcbEncrypt:
    case kEcbDecrypt:
    case kCbcEncrypt:
    case kCbcDecrypt: {
      const char *op = m == kEcbEncrypt   ? "aes128_ecb_encrypt"
                       : m == kEcbDecrypt ? "aes128_ecb_decrypt"
                       : m == kCbcEncrypt ? "aes128_cbc_encrypt_buffer"
                                          : "aes128_cbc_decrypt_buffer";
      const Answer *a = answer_of(op);
      if (!a) break;
      if (!array_bytes(ctx_, r, got)) violation(name, "did not answer an Array of bytes");
      bool cbc = m == kCbcEncrypt || m == kCbcDecrypt;
      if (cbc && static_cast<int64_t>(got.size()) != a->given)
        violation(name, "length is not the data's");
      if (cbc && a->bytes.size() != got.size()) break;  // too long to have been copied
      for (size_t i = 0; i < got.size(); i++) {
        uint8_t want = i < a->bytes.size() ? a->bytes[i] : 0;
        if (got[i] != want) violation(name, "result is not what the device wrote (0 elsewhere)");
      }
      break;
    }
    case kBase64ToBinfile: {
      const Answer *a = answer_of("base64_decode");
      if (!a) break;
      std::vector<uint8_t> content;
      const bool exists = read_out_file(content);
      if (!a->buffer || a->ret <= 0) {
        if (!number_is(r, -1) || exists != g_out_existed || content != g_out_before)
          violation(name, "changed the file for text that did not decode");
        break;
      }
      if (!number_is(r, 0)) violation(name, "failed to write into a writable directory");
      if (content != prefix(a->bytes, static_cast<size_t>(a->ret)))
        violation(name, "the file does not hold exactly the decoded bytes");
      break;
    }
    default:
      break;
  }
}

std::string Session::describe(JSValueConst v) {
  if (JS_IsException(v)) return "<exception>";
  // The one primitive left after the others is a BigInt.
  const char *tag = JS_IsUndefined(v)                   ? "undefined"
                    : JS_IsNull(v)                      ? "null"
                    : JS_IsBool(v)                      ? "boolean"
                    : JS_IsNumber(v)                    ? "number"
                    : JS_IsString(v)                    ? "string"
                    : JS_IsSymbol(v)                    ? "symbol"
                    : !JS_IsObject(v)                   ? "bigint"
                    : cc::engine::is_array(ctx_, v) > 0 ? "Array"
                                                        : "object";
  std::string out = tag;
  if (JS_IsNumber(v) || JS_IsString(v) || JS_IsBool(v)) {
    // Conversions of primitives run no script code.
    size_t len = 0;
    if (const char *s = JS_ToCStringLen(ctx_, &len, v)) {
      out += " " + std::string(s, len < 64 ? len : 64);
      JS_FreeCString(ctx_, s);
    }
  }
  size_t size = 0;
  if (JS_IsObject(v) && JS_GetArrayBuffer(ctx_, &size, v))
    out = "ArrayBuffer(" + std::to_string(size) + ")";
  JS_FreeValue(ctx_, JS_GetException(ctx_));
  return out;
}

std::string describe_device() {
  if (!g_dev.active) return "fake defaults";
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s%s%s%s%s%sanswer selector %u, new buffers %u bytes, fill %u",
                g_dev.write ? "writes, " : "", g_dev.from_text ? "from text, " : "",
                g_dev.null_buffers ? "NULL buffers, " : "",
                g_dev.out_on_failure ? "out on failure, " : "",
                g_dev.no_trailing_zero ? "no trailing zero, " : "",
                g_dev.keep_nuls ? "keeps NULs, " : "", g_dev.answer_sel, g_dev.new_len, g_dev.fill);
  return buf;
}

void Session::run_call(Input &in, const std::string &device_text) {
  int m = in.u8() % kMethodCount;
  script_device(in, device_text);
  uint8_t shape = in.u8();
  int argc = shape & 7;
  if (argc > kMaxArgs) argc = kMethods[m].arity;
  JSValue this_val = (shape & 8) ? value(in, kMaxDepth - 1) : JS_DupValue(ctx_, instance_);
  JSValue argv[kMaxArgs];
  for (int i = 0; i < argc; i++) argv[i] = value(in, kMaxDepth);
  if (m == kBase64ToBinfile) {
    // The module opens this path itself: never a fuzzed one.
    if (argc == 0) argv[argc++] = JS_UNDEFINED;
    JS_FreeValue(ctx_, argv[0]);
    argv[0] = JS_NewString(ctx_, g_out_path.c_str());
    g_out_existed = read_out_file(g_out_before);
  }

  // What the ArrayBuffer arguments hold before the call.
  Measured measured;
  if (m == kPkcs7Encode || m == kArrayBufferRsaDecrypt) {
    measured.data = bytes_of(argc > 0 ? argv[0] : JS_UNDEFINED);
    if (m == kPkcs7Encode) measured.key = bytes_of(argc > 1 ? argv[1] : JS_UNDEFINED);
  }
  const int mutations = mutations_;

  g_answers.clear();
  reentered_ = false;
  if (tracing()) {
    std::fprintf(stderr, "call %s(", kMethods[m].name);
    for (int i = 0; i < argc; i++)
      std::fprintf(stderr, "%s%s", i ? ", " : "", describe(argv[i]).c_str());
    std::fprintf(stderr, ") device: %s\n", describe_device().c_str());
  }
  JSValue r = call_method(m, this_val, argc, argv);
  if (tracing()) {
    for (const Answer &a : g_answers)
      std::fprintf(stderr, "  device %s answered %d (size given %lld, %s, %zu bytes)\n",
                   a.op.c_str(), a.ret, static_cast<long long>(a.given),
                   a.buffer ? "new buffer" : "no new buffer", a.bytes.size());
    std::fprintf(stderr, "  -> %s\n", JS_IsException(r) ? "exception" : describe(r).c_str());
  }
  if (mutations_ != mutations || reentered_) measured = Measured{};
  if (tracing() && (measured.data >= 0 || measured.key >= 0))
    std::fprintf(stderr, "  bytes held by the buffer arguments: %lld, %lld (-1: not known)\n",
                 static_cast<long long>(measured.data), static_cast<long long>(measured.key));
  if (!JS_IsException(r)) check_result(m, r, measured);

  JS_FreeValue(ctx_, r);
  JS_FreeValue(ctx_, this_val);
  for (int i = 0; i < argc; i++) JS_FreeValue(ctx_, argv[i]);
  fake::device().calls.clear();
  g_answers.clear();
}

// ---- Start-up ----

// Inputs per runtime; COMMONCLASS_FUZZ_FRESH=1 gives every input its own.
int inputs_per_runtime() {
  static const int n = [] {
    const char *fresh = std::getenv("COMMONCLASS_FUZZ_FRESH");
    return fresh && *fresh == '1' ? 1 : 1000;
  }();
  return n;
}

void remove_tmp_dir() {
  ::unlink(g_out_path.c_str());
  ::rmdir(g_tmp_dir.c_str());
}

// The commands and the reboot must reach the fake device and nothing else,
// and the prototype must carry exactly the methods this target knows.
void self_check() {
  fake::reset();
  {
    Session s;
    JSContext *ctx = s.ctx();
    const int calls[] = {kSystem, kSystemBrief, kSystemBlocked, kSystemWithRes, kAsyncReboot};
    JSValue arg[2] = {JS_NewString(ctx, "exit 3"), JS_NewInt32(ctx, 8)};
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue inst = JS_GetPropertyStr(ctx, global, "__c");
    for (int m : calls) JS_FreeValue(ctx, s.call_method(m, inst, 2, arg));
    JS_FreeValue(ctx, inst);

    JSValue proto = JS_GetPropertyStr(ctx, global, "__proto");
    JSPropertyEnum *props = nullptr;
    uint32_t count = 0;
    JS_GetOwnPropertyNames(ctx, &props, &count, proto, JS_GPN_STRING_MASK);
    for (uint32_t i = 0; i < count; i++) JS_FreeAtom(ctx, props[i].atom);
    js_free(ctx, props);
    if (count != kMethodCount)
      violation("<prototype>", "has not exactly the methods this target calls");
    JS_FreeValue(ctx, proto);
    JS_FreeValue(ctx, global);
    for (JSValue &v : arg) JS_FreeValue(ctx, v);
  }
  const std::vector<fake::Op> want = {fake::Op::kSystem, fake::Op::kSystemBrief,
                                      fake::Op::kSystemBlocked, fake::Op::kSystemWithRes,
                                      fake::Op::kAsyncReboot};
  if (fake::ops_called() != want) violation("<commands>", "did not reach the fake device");
  fake::reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  char dir[] = "/tmp/commonclass-fuzz-XXXXXX";
  if (!::mkdtemp(dir)) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_tmp_dir = dir;
  g_out_path = g_tmp_dir + "/out.bin";
  std::atexit(remove_tmp_dir);
  __sanitizer_set_death_callback(remove_tmp_dir);
  self_check();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A runtime serves a batch of inputs (setting one up costs far more than
  // most inputs); every input starts from the same state and must give back
  // every allocation it made. The batch's end frees and checks the runtime.
  static std::unique_ptr<Session> session;
  static int served = 0;
  if (!session) session.reset(new Session);
  auto run = [&] {
    Input in(data, size);
    session->begin_input(in.bytes(in.u8()));
    std::string device_text = in.bytes(in.u8());
    for (int i = 0; i < kMaxCalls && !in.empty(); i++) session->run_call(in, device_text);
    ::unlink(g_out_path.c_str());  // every input starts without the file
    long change = session->end_input();
    fake::reset();
    return change;
  };
  // A leak shows again when the input runs a second time from the same
  // state; a cache the engine filled on first use does not.
  long first = run();
  if (tracing() && first != 0)
    std::fprintf(stderr, "input changed the live count by %ld: running it again\n", first);
  if (first != 0 && run() != 0)
    violation("<input>", "allocations left behind (a missing JS_FreeValue/JS_FreeCString)");
  if (++served >= inputs_per_runtime()) {
    session.reset();
    served = 0;
  }
  return 0;
}
