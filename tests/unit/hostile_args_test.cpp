// Every method called with hostile arguments: a kind of result its row of the
// method list names, or the exception of converting an argument of a kind the
// row says it converts; never a crash, never an exception left pending (the
// harness checks), and no memory growth over many calls.
#include <malloc.h>

#include <string>
#include <vector>

#include "js_harness.hpp"
#include "method_list.hpp"

namespace {

// A hostile value and the argument kinds whose conversion it makes throw.
struct Hostile {
  const char *expr;  // nullptr: no arguments at all
  const char *throws_for;
};

constexpr Hostile kValues[] = {
    {nullptr, ""},
    {"undefined", ""},
    {"null", ""},
    {"Symbol('hostile')", "SI"},
    {"({ valueOf() { throw new RangeError('valueOf'); } })", "I"},
    // ToNumber falls back to toString when valueOf gives no primitive.
    {"({ toString() { throw new RangeError('toString'); } })", "SI"},
    // Lengths beyond the bound are a RangeError for byte arrays and
    // ArrayBuffer arguments alike, never a wrapped shorter read.
    {"({ length: 2 ** 31 })", "BA"},
    {"({ length: -1 })", ""},
    {"({ length: 2 ** 32 + 3, 0: 1, 1: 2, 2: 3 })", "BA"},
    {"[1n, -1n, 2n ** 70n]", ""},
    {"detached", ""},
    {"new Uint8Array([1, 2, 3])", ""},
    {"[1, , 3]", ""},
    {"'a\\0b\\ud800'", ""},
    {"-0", ""},
    {"NaN", ""},
    {"12345678901234567890n", "I"},
};

class HostileArgsTest : public JsTest {
 protected:
  void SetUp() override {
    JsTest::SetUp();
    // A detached ArrayBuffer cannot be made from script in this engine.
    JSValue global = JS_GetGlobalObject(ctx_);
    static const uint8_t bytes[16] = {0};
    JSValue buf = JS_NewArrayBufferCopy(ctx_, bytes, sizeof bytes);
    JS_DetachArrayBuffer(ctx_, buf);
    JS_SetPropertyStr(ctx_, global, "detached", buf);
    JS_FreeValue(ctx_, global);
  }

  // A call with one more argument than the method converts, each the value.
  static std::string call(const method_list::Method &m, const Hostile &h) {
    std::string args;
    for (size_t i = 0; h.expr && i < std::string(m.args).size() + 1; i++)
      args += std::string(i ? ", " : "") + h.expr;
    return std::string("c.") + m.name + "(" + args + ")";
  }
};

TEST_F(HostileArgsTest, EveryMethodGivesItsResultKindOrTheConversionsException) {
  for (const method_list::Method &m : method_list::kMethods) {
    for (const Hostile &h : kValues) {
      std::string expr = call(m, h);
      SCOPED_TRACE(expr);
      bool should_throw = false;
      for (const char *k = m.args; h.expr && *k; k++)
        should_throw |= std::string(h.throws_for).find(*k) != std::string::npos;
      std::string out = js("(r => kind(r))(" + expr + ")");
      if (should_throw) {
        EXPECT_EQ(out.rfind("throws: ", 0), 0u) << out;
      } else {
        if (out.front() != '"') {
          ADD_FAILURE() << out;
          continue;
        }
        std::string kind = out.substr(1, out.size() - 2);
        EXPECT_NE(("|" + std::string(m.results) + "|").find("|" + kind + "|"), std::string::npos)
            << "got " << kind;
      }
    }
  }
}

TEST_F(HostileArgsTest, ManyHostileCallsDoNotGrowMemory) {
  // One batch calls every method with every hostile value; the fake's call
  // log is emptied between batches. The batch is defined once in a module
  // and each run is a small script calling it, so that no run adds a module
  // of its own (which engines may keep until the context is freed).
  std::string batch = "globalThis.batch = () => {\nfor (let i = 0; i < 12; i++) {\n";
  for (const method_list::Method &m : method_list::kMethods)
    for (const Hostile &h : kValues) batch += "  try { " + call(m, h) + "; } catch (e) {}\n";
  batch += "}\n};\n";
  run(batch);
  auto run_batch = [&] {
    run_script("batch();");
    fake::device().calls.clear();
    fake::device().calls.shrink_to_fit();
    JS_RunGC(rt_);
  };
  run_batch();  // warm up: atoms, shapes, the module's one-time state
  size_t heap_before = mallinfo2().uordblks;
  JSMemoryUsage before, after;
  JS_ComputeMemoryUsage(rt_, &before);
  constexpr int kBatches = 16;  // of 12 rounds of every method with each of kValues
  for (int i = 0; i < kBatches; i++) run_batch();
  JS_ComputeMemoryUsage(rt_, &after);
  size_t heap_after = mallinfo2().uordblks;
  EXPECT_LE(after.malloc_size, before.malloc_size + 64 * 1024) << "engine heap grew";
  EXPECT_LE(heap_after, heap_before + 256 * 1024) << "process heap grew";
}

}  // namespace

namespace {

TEST_F(HostileArgsTest, NamesOfFilesAndCommandsWithANulDoNothing) {
  // A script's own check of the string (a suffix, a prefix, an allow-list)
  // would be defeated if the device saw only the part before the NUL.
  struct Case {
    const char *call;
    const char *result;
  } cases[] = {
      {"c.getTotaldisk('/tmp\\0/none')", "-1"},
      {"c.getFreedisk('/tmp\\0/none')", "-1"},
      {"c.system('true\\0; reboot')", "-1"},
      {"c.systemBrief('true\\0; reboot')", "-1"},
      {"c.systemBlocked('true\\0; reboot')", "-1"},
      {"c.systemWithRes('echo\\0; reboot', 64)", "\"\""},
      {"c.md5HashFile('/etc/passwd\\0.txt')", "null"},
      {"c.hmacMd5HashFile('/etc/passwd\\0.txt', [1, 2])", "null"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.call);
    EXPECT_EQ(js(k.call), k.result);
    EXPECT_TRUE(fake::device().calls.empty()) << fake::device().calls[0].op;
    fake::device().calls.clear();
  }
  // Without the NUL the same names reach the device.
  fake::device().md5_hash_file = [](const char *, unsigned char *) { return 16; };
  EXPECT_EQ(js("c.md5HashFile('/etc/passwd').length"), "16");
  EXPECT_EQ(js("c.system('true')"), "0");
  EXPECT_EQ(fake::ops_called(), (std::vector<fake::Op>{fake::Op::md5_hash_file, fake::Op::system}));
}

}  // namespace
