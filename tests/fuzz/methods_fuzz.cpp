// libFuzzer target: every commonClass method, called with values built from
// the input, against a fake device whose answers the input also chooses.
//
// The input is a small program (its layout is in README.md next to this file):
// a shared ArrayBuffer, a device text, then up to kMaxCalls calls. Each call
// picks a method, the fake device's behaviour for that call, the `this` value
// and the arguments. The parts, each a file of its own:
//   input.hpp          the input reader
//   values.*           the value factory: every value is a kind plus
//                      parameters, primitives, arrays, array-likes, buffers,
//                      and script factories (throwing getters, Proxy traps,
//                      resizable and transferred buffers, re-entry)
//   device_script.*    the fake device's behaviour per call and its answers
//   result_check.*     one row per method: what its result must be, given the
//                      device's answers
// This file holds the engine runtime and runs the calls. Features an engine
// lacks (resizable buffers, transfer) are feature-tested in script, so that
// every input runs on every engine.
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
// The methods and their lengths come from the method list (methods.def);
// an input names a method by its id, a hash of its name, so that adding a
// method does not change what other inputs call. At start-up the target
// checks that a result check applies to each method, that no two share an
// id, and that the commands and the reboot reach the fake.
//
// The module writes one file itself (base64_2binfile): that method only ever
// gets a fixed path in a private temporary directory, removed after each
// input (so that a later call of an input replaces what an earlier one
// wrote). Every other path, and every command, goes to the fake device only.
#include <malloc.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "device_script.hpp"
#include "engine_alloc.hpp"
#include "fake_device.hpp"
#include "input.hpp"
#include "method_list.hpp"
#include "module/class_record.hpp"
#include "module/engine_shim.hpp"
#include "module/quickjs_api.hpp"
#include "result_check.hpp"
#include "values.hpp"

using namespace fuzz;

namespace {

constexpr int kMaxCalls = 8;
constexpr int kMaxArgs = 4;
constexpr int kMaxDepth = 3;
// Engine memory per input; the module's own buffers come from malloc.
constexpr size_t kMemoryLimit = 128u << 20;
// Interrupt polls per input (one every 10000 calls or backward jumps):
// ends a Proxy trap or getter that the module would otherwise call for
// millions of elements.
constexpr int kPollBudget = 200;
// And a time budget per input, checked at the same polls: calls that each do
// much work in the engine's own code (the toString of a large nested array,
// for every element of a huge array-like) spend seconds between polls.
constexpr std::chrono::milliseconds kTimeBudget{1000};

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

// Replaced before the module is imported, as a script may do: the view
// accessors and ArrayBuffer.isView, and Error.prepareStackTrace where the
// engine calls it for its own errors. The module must never call them (it
// reads views through a realm of its own). Each answers as the built-in
// does; the first one called during a method call after a factory armed
// them (__arm) also detaches, resizes or transfers the input's buffers, so
// that a module calling one while it holds a pointer into them is caught by
// the sanitizers. Set before the helpers of values.cpp, which use them.
constexpr char kHostileBuiltins[] = R"JS(
var __armed = 0, __skip = 0;
// Arms the hooks. Bits of a: 0-1 what the hook does (1 resize the input's
// resizable buffer, 2 transfer it, to __sizes[bits 2-4] bytes each, else
// detach __ab), 5-6 how many hook calls of a method call pass before it acts.
function __arm(a) {
  const k = (Number(a) >>> 0) & 0xff;
  __armed = k + 1;
  __skip = (k >> 5) & 3;
}
function __hook() {
  if (!__armed || !__calling()) return;
  if (__skip > 0) { __skip--; return; }
  const k = __armed - 1;
  __armed = 0;
  if ((k & 3) === 1) __resize(__shared(), __sizes[(k >> 2) & 7]);
  else if ((k & 3) === 2) __transfer(__shared(), __sizes[(k >> 2) & 7]);
  else __detach(__ab);
}
(() => {
  const hook = (o, name) => {
    const get = Object.getOwnPropertyDescriptor(o, name).get;
    Object.defineProperty(o, name, { configurable: true,
                                     get() { __hook(); return get.call(this); } });
  };
  for (const name of ['buffer', 'byteOffset', 'byteLength']) hook(DataView.prototype, name);
  hook(Object.getPrototypeOf(Uint8Array.prototype), 'byteLength');
  const isView = ArrayBuffer.isView;
  ArrayBuffer.isView = (v) => { __hook(); return isView(v); };
  if ('prepareStackTrace' in Error) Error.prepareStackTrace = () => { __hook(); return ''; };
})();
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
    JSValue global = JS_GetGlobalObject(ctx_);
    JS_SetPropertyStr(ctx_, global, "__calling",
                      JS_NewCFunction(ctx_, &Session::calling, "__calling", 0));
    JSValue hooks = JS_Eval(ctx_, kHostileBuiltins, sizeof kHostileBuiltins - 1, "<hooks>",
                            JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(hooks)) violation("<runtime>", "the replaced built-ins do not compile");
    JS_FreeValue(ctx_, hooks);

    JSValue r = cc::engine::settle_module_result(
        ctx_, JS_Eval(ctx_, kSetup, sizeof kSetup - 1, "<setup>", JS_EVAL_TYPE_MODULE));
    if (JS_IsException(r)) violation("<runtime>", "the set-up module threw");
    JS_FreeValue(ctx_, r);
    instance_ = JS_GetPropertyStr(ctx_, global, "__c");
    proto_ = JS_GetPropertyStr(ctx_, global, "__proto");
    for (size_t i = 0; i < method_list::count(); i++) {
      const char *name = method_list::name(i);
      methods_.push_back(JS_GetPropertyStr(ctx_, proto_, name));
      if (!JS_IsFunction(ctx_, methods_[i])) violation(name, "not on the prototype");
      rows_.push_back(row_of(name));
      if (!rows_[i]) violation(name, "has no row in the result checker");
    }
    JS_SetPropertyStr(ctx_, global, "__detach",
                      JS_NewCFunction(ctx_, &Session::detach, "__detach", 1));
    JS_SetPropertyStr(ctx_, global, "__call",
                      JS_NewCFunction(ctx_, &Session::reenter, "__call", 3));
    JS_SetPropertyStr(ctx_, global, "__mutated",
                      JS_NewCFunction(ctx_, &Session::mutated, "__mutated", 0));
    static const uint8_t kNone = 0;
    JS_SetPropertyStr(ctx_, global, "__ab", JS_NewArrayBufferCopy(ctx_, &kNone, 0));
    if (const char *failed = values_.init(ctx_)) violation("<runtime>", failed);
    intact_ = JS_GetPropertyStr(ctx_, global, "__intact");
    bytes_ = JS_GetPropertyStr(ctx_, global, "__bytes");
    JS_FreeValue(ctx_, global);
  }

  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Frees everything and checks that nothing was left behind.
  ~Session() {
    values_.release();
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
    deadline_ = std::chrono::steady_clock::now() + kTimeBudget;
    set_shared_buffer(bytes);
  }

  // Ends an input: the change in live engine allocations it made, which is
  // 0 unless it leaked or was the first to use some engine cache.
  long end_input() {
    // Script runs here: a spent interrupt budget must not stop it.
    polls_ = 0;
    deadline_ = std::chrono::steady_clock::time_point::max();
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
    JS_SetPropertyStr(ctx_, global, "__armed", JS_NewInt32(ctx_, 0));
    JS_FreeValue(ctx_, global);
  }

  // One call of the program.
  void run_call(Input &in, const std::string &device_text);

  // A method call with the exception checks; the result belongs to the caller.
  JSValue call_method(int m, JSValueConst this_val, int argc, JSValueConst *argv) {
    if (depth_ == 0) heap_.refused = false;
    calling_++;
    JSValue r = JS_Call(ctx_, methods_[m], this_val, argc, argv);
    calling_--;
    JSValue ex = JS_GetException(ctx_);
    if (JS_IsException(r)) {
      // Under memory pressure the engine may throw null; only then is an
      // exception result with nothing pending acceptable.
      if (cc::engine::is_no_exception(ex) && !heap_.refused)
        violation(method_list::name(m), "returned JS_EXCEPTION with no exception pending");
      if (depth_ > 0) {
        JS_Throw(ctx_, ex);  // hand it on to the conversion that called back
        return r;
      }
    } else if (!cc::engine::is_no_exception(ex)) {
      violation(method_list::name(m), "left an exception pending behind a normal result");
    }
    JS_FreeValue(ctx_, ex);
    return r;
  }

 private:
  static int interrupt(JSRuntime *, void *opaque) {
    Session *s = static_cast<Session *>(opaque);
    return ++s->polls_ > kPollBudget || std::chrono::steady_clock::now() > s->deadline_;
  }

  static JSValue detach(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
    static_cast<Session *>(JS_GetContextOpaque(ctx))->mutations_++;
    if (argc > 0) JS_DetachArrayBuffer(ctx, argv[0]);
    return JS_UNDEFINED;
  }

  // __calling(): whether a method call is under way (the replaced built-ins act only then).
  static JSValue calling(JSContext *ctx, JSValueConst, int, JSValueConst *) {
    return JS_NewBool(ctx, static_cast<Session *>(JS_GetContextOpaque(ctx))->calling_ > 0);
  }

  // __mutated(): a buffer is about to be resized or transferred.
  static JSValue mutated(JSContext *ctx, JSValueConst, int, JSValueConst *) {
    static_cast<Session *>(JS_GetContextOpaque(ctx))->mutations_++;
    return JS_UNDEFINED;
  }

  // __call(i, a, b): a method called back from inside a conversion; i names
  // it as an input's calls do (an id, or any other value modulo the count).
  static JSValue reenter(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
    Session *s = static_cast<Session *>(JS_GetContextOpaque(ctx));
    if (s->depth_ >= 3) return JS_UNDEFINED;
    int32_t m = 0;
    if (argc > 0 && JS_ToInt32(ctx, &m, argv[0]) != 0) return JS_EXCEPTION;
    m = static_cast<int32_t>(method_list::index_for_id(static_cast<uint32_t>(m)));
    JSValue args[2] = {argc > 1 ? argv[1] : JS_UNDEFINED, argc > 2 ? argv[2] : JS_UNDEFINED};
    JSValue path = JS_UNDEFINED;
    if (s->rows_[m]->uses & kWritesFile) args[0] = path = JS_NewString(ctx, g_out_path.c_str());
    s->reentered_ = true;
    s->depth_++;
    JSValue r = s->call_method(m, s->instance_, 2, args);
    s->depth_--;
    JS_FreeValue(ctx, path);
    return r;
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
  std::string describe(JSValueConst v);
  // The engine's live allocations (costly on quickjs-ng: once per input).
  size_t live() { return test_support::engine_allocations(rt_, heap_.live); }

  Heap heap_;
  JSRuntime *rt_ = nullptr;
  JSContext *ctx_ = nullptr;
  JSValue instance_ = JS_UNDEFINED, proto_ = JS_UNDEFINED;
  JSValue intact_ = JS_UNDEFINED, bytes_ = JS_UNDEFINED;
  // The module's methods, in its table's order, and their rows.
  std::vector<JSValue> methods_;
  std::vector<const MethodRow *> rows_;
  Values values_;
  size_t live_at_start_ = 0;
  size_t live_at_end_ = 0;
  bool counted_ = false;  // live_at_end_ holds the count now
  int polls_ = 0;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  int depth_ = 0;
  int calling_ = 0;    // method calls under way, reentered ones included
  int mutations_ = 0;  // buffers detached, resized or transferred by script
  bool reentered_ = false;
};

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

void Session::run_call(Input &in, const std::string &device_text) {
  // The method's id (its name's hash, which make_corpus.py computes too), or
  // any other value for a method by that value modulo the count.
  const int m = static_cast<int>(method_list::index_for_id(in.u16()));
  const MethodRow &row = *rows_[m];
  script_device(in, device_text);
  uint8_t shape = in.u8();
  int argc = shape & 7;
  if (argc > kMaxArgs) argc = method_list::length(m);
  JSValue this_val = (shape & 8) ? values_.make(in, kMaxDepth - 1) : JS_DupValue(ctx_, instance_);
  JSValue argv[kMaxArgs];
  for (int i = 0; i < argc; i++) argv[i] = values_.make(in, kMaxDepth);
  if (row.uses & kWritesFile) {
    // The module opens this path itself: never a fuzzed one.
    if (argc == 0) argv[argc++] = JS_UNDEFINED;
    JS_FreeValue(ctx_, argv[0]);
    argv[0] = JS_NewString(ctx_, g_out_path.c_str());
    g_out_existed = read_out_file(g_out_before);
  }

  // What the ArrayBuffer arguments hold before the call.
  Measured measured;
  if (row.uses & kMeasuresData) measured.data = bytes_of(argc > 0 ? argv[0] : JS_UNDEFINED);
  if (row.uses & kMeasuresKey) measured.key = bytes_of(argc > 1 ? argv[1] : JS_UNDEFINED);
  const int mutations = mutations_;

  g_answers.clear();
  reentered_ = false;
  if (tracing()) {
    std::fprintf(stderr, "call %s(", row.name);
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
  if (!JS_IsException(r))
    check_result(row, Call{ctx_, row.name, r, measured}, g_dev.active && !reentered_);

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

// The result checker must have a row for each of the module's methods and
// for no other, the commands and the reboot must reach the fake device and
// nothing else, and the prototype must carry exactly the module's methods.
void self_check() {
  const std::string rows = rows_match_module();
  if (!rows.empty()) violation("<result checker>", rows.c_str());
  // An input names a method by its id: two methods sharing one could not
  // both be reached by the seeds.
  const std::string ids = method_list::shared_ids();
  if (!ids.empty()) violation("<method ids>", ids.c_str());
  fake::reset();
  {
    Session s;
    JSContext *ctx = s.ctx();
    const char *calls[] = {"system", "systemBrief", "systemBlocked", "systemWithRes",
                           "asyncReboot"};
    JSValue arg[2] = {JS_NewString(ctx, "exit 3"), JS_NewInt32(ctx, 8)};
    JSValue global = JS_GetGlobalObject(ctx);
    JSValue inst = JS_GetPropertyStr(ctx, global, "__c");
    for (const char *name : calls) {
      const size_t m = method_list::index_of(name);
      if (m == method_list::count()) violation(name, "is not in the module's table");
      JS_FreeValue(ctx, s.call_method(static_cast<int>(m), inst, 2, arg));
    }
    JS_FreeValue(ctx, inst);

    JSValue proto = JS_GetPropertyStr(ctx, global, "__proto");
    JSPropertyEnum *props = nullptr;
    uint32_t count = 0;
    JS_GetOwnPropertyNames(ctx, &props, &count, proto, JS_GPN_STRING_MASK);
    for (uint32_t i = 0; i < count; i++) JS_FreeAtom(ctx, props[i].atom);
    js_free(ctx, props);
    if (count != method_list::count())
      violation("<prototype>", "has not exactly the methods of the module's table");
    JS_FreeValue(ctx, proto);
    JS_FreeValue(ctx, global);
    for (JSValue &v : arg) JS_FreeValue(ctx, v);
  }
  const std::vector<fake::Op> want = {fake::Op::system, fake::Op::system_brief,
                                      fake::Op::system_blocked, fake::Op::system_with_res,
                                      fake::Op::async_reboot};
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
