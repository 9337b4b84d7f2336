// Module entry, class registration, the method table and the constructor.
#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "js_harness.hpp"
#include "module/class_record.hpp"

// What the host's engine answers for the module's engine check on import
// (see HostThatReadsNumbersDifferentlyIsRefused).
namespace {
enum class HostNumbers { kAsBuilt, kOtherValue, kOtherTag };
HostNumbers g_host_numbers = HostNumbers::kAsBuilt;
}  // namespace

extern "C" {
JSValue __real_JS_ParseJSON(JSContext *ctx, const char *buf, size_t len, const char *filename);
JSValue __wrap_JS_ParseJSON(JSContext *ctx, const char *buf, size_t len, const char *filename) {
  switch (g_host_numbers) {
    case HostNumbers::kOtherValue:  // the tag agrees, the value does not (NaN-boxing offsets)
      return JS_NewFloat64(ctx, 2147481600.25);
    case HostNumbers::kOtherTag:  // renumbered tags
      return JS_NewInt32(ctx, 7);
    case HostNumbers::kAsBuilt:
      break;
  }
  return __real_JS_ParseJSON(ctx, buf, len, filename);
}
}  // extern "C"

// A host that keeps reference counts where the module's quickjs.h does not
// look (see HostThatCountsReferencesElsewhereIsRefused): while `global` is
// set, each reference to it that JS_GetGlobalObject hands out is taken off
// the count at `count` (the header's place) and owed, and given back when
// the reference comes back through JS_Throw, the host's own code.
namespace {
struct HiddenCounts {
  void *global = nullptr;
  int *count = nullptr;
  int owed = 0;
};
HiddenCounts g_hidden;
}  // namespace

extern "C" {
JSValue __real_JS_GetGlobalObject(JSContext *ctx);
JSValue __wrap_JS_GetGlobalObject(JSContext *ctx) {
  JSValue g = __real_JS_GetGlobalObject(ctx);
  if (g_hidden.global && JS_VALUE_GET_PTR(g) == g_hidden.global) {
    --*g_hidden.count;
    ++g_hidden.owed;
  }
  return g;
}
JSValue __real_JS_Throw(JSContext *ctx, JSValue v);
JSValue __wrap_JS_Throw(JSContext *ctx, JSValue v) {
  if (g_hidden.owed > 0 && JS_IsObject(v) && JS_VALUE_GET_PTR(v) == g_hidden.global) {
    ++*g_hidden.count;
    --g_hidden.owed;
  }
  return __real_JS_Throw(ctx, v);
}
}  // extern "C"

namespace {

// The class's methods, in the order of its prototype, each with the length
// scripts see: the contract the method table keeps, written out here on
// purpose. Every other test takes the list from src/methods/methods.def,
// through the table built from it or from the file itself.
constexpr const char *kContract[] = {
    "getUptime 0",
    "getTotalmem 0",
    "getFreemem 0",
    "getTotaldisk 1",
    "getFreedisk 1",
    "getFreecpu 0",
    "getCpuid 1",
    "getUuid 1",
    "getUuid2mac 1",
    "system 1",
    "systemBrief 1",
    "systemBlocked 1",
    "systemWithRes 2",
    "asyncReboot 1",
    "base64Encode 2",
    "base64Decode 1",
    "base64_2binfile 2",
    "binfile_2base64 2",
    "calculateBcc 1",
    "crc32 1",
    "md5Hash 1",
    "md5HashFile 1",
    "hmacMd5Hash 2",
    "hmacMd5HashFile 2",
    "aes128Pkcs7PaddingEncode 2",
    "aes128Pkcs7PaddingDecode 2",
    "aes128EcbEncrypt 2",
    "aes128EcbDecrypt 2",
    "aes128CbcEncrypt 3",
    "aes128CbcDecrypt 3",
    "stringRsaDecrypt 2",
    "arrayBufferRsaDecrypt 2",
};

// Imports the module in ctx: "imported", or the text of what it threw.
std::string import_error(JSContext *ctx) {
  js_init_module(ctx, "commonClass");
  static const char kImport[] = "import { commonClass } from 'commonClass';";
  JSValue r = cc::engine::settle_module_result(
      ctx, JS_Eval(ctx, kImport, sizeof kImport - 1, "<import>", JS_EVAL_TYPE_MODULE));
  std::string error = "imported";
  if (JS_IsException(r)) {
    JSValue ex = JS_GetException(ctx);
    const char *s = JS_ToCString(ctx, ex);
    error = s ? s : "?";
    JS_FreeCString(ctx, s);
    JS_FreeValue(ctx, ex);
  }
  JS_FreeValue(ctx, r);
  return error;
}

constexpr char kBuiltForAnotherEngine[] =
    "InternalError: commonClass: this module was built against another QuickJS than the host's";

using FrameTest = JsTest;

TEST_F(FrameTest, HostThatReadsNumbersDifferentlyIsRefused) {
  // A host built from other headers misreads the numbers the module makes:
  // the import fails, naming the cause, rather than corrupting results.
  // Each import is in a context of its own (a failed one stays failed).
  auto error_with = [this](HostNumbers host) {
    g_host_numbers = host;
    JSContext *ctx = JS_NewContext(rt_);
    std::string error = import_error(ctx);
    g_host_numbers = HostNumbers::kAsBuilt;
    JS_FreeContext(ctx);
    return error;
  };
  for (HostNumbers host : {HostNumbers::kOtherValue, HostNumbers::kOtherTag}) {
    SCOPED_TRACE(static_cast<int>(host));
    EXPECT_EQ(error_with(host).rfind(kBuiltForAnotherEngine, 0), 0u);
  }
  EXPECT_EQ(error_with(HostNumbers::kAsBuilt), "imported");
}

TEST_F(FrameTest, HostThatCountsReferencesElsewhereIsRefused) {
  // A module whose inline JS_DupValue and JS_FreeValue count where the
  // host does not (the original line moved the count in front of the
  // object) would corrupt the host's memory with each of them: the import
  // fails, and every reference the module took went back through the
  // host's code, none through the header's JS_FreeValue.
  if (!cc::engine::header_counts_references)
    GTEST_SKIP() << "this engine's header counts references through the engine's functions";
  JSContext *ctx = JS_NewContext(rt_);
  JSValue global = JS_GetGlobalObject(ctx);  // keeps it alive if the module errs
  void *object = JS_VALUE_GET_PTR(global);
  int *count = const_cast<int *>(static_cast<const int *>(cc::engine::ref_count_address(object)));
  const int before = *count;
  g_hidden = {object, count, 0};
  const std::string error = import_error(ctx);
  const int owed = g_hidden.owed;
  *count += owed;
  g_hidden = {};
  EXPECT_EQ(error.rfind(kBuiltForAnotherEngine, 0), 0u) << error;
  EXPECT_NE(error.find("reference counts"), std::string::npos) << error;
  EXPECT_EQ(owed, 0) << "references released by the module's own JS_FreeValue";
  EXPECT_EQ(*count, before);
  JS_FreeValue(ctx, global);
  JS_FreeContext(ctx);
}

TEST(EngineShimTest, RefCountAddressIsWhereTheHeadersDupValueCounts) {
  // The engine check trusts the shim to name the count the header's inline
  // functions change; a header that moves it again must fail here.
  if (!cc::engine::header_counts_references)
    GTEST_SKIP() << "this engine's header counts references through the engine's functions";
  int words[4] = {};
  void *object = &words[2];
  const void *named = cc::engine::ref_count_address(object);
  JS_DupValue(nullptr, JS_MKPTR(JS_TAG_OBJECT, object));  // inline here: only counts
  int changed = -1;
  for (int i = 0; i < 4; i++)
    if (words[i] != 0) changed = changed == -1 ? i : -2;
  ASSERT_GE(changed, 0) << "the header's JS_DupValue changed no word or several";
  EXPECT_EQ(named, &words[changed]);
}

TEST_F(FrameTest, ExportsOnlyTheConstructor) {
  run("import * as ns from 'commonClass';\n"
      "globalThis.keys = Object.keys(ns);\n"
      "globalThis.same = ns.commonClass === commonClass;");
  EXPECT_EQ(js("globalThis.keys"), "[\"commonClass\"]");
  EXPECT_EQ(js("globalThis.same"), "true");
}

TEST_F(FrameTest, PrototypeHasTheMethodTableInOrder) {
  // Names, declared lengths and flags as scripts see them, one per line.
  std::string seen =
      js("Object.getOwnPropertyNames(Object.getPrototypeOf(c)).map((n) => {"
         "  const d = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(c), n);"
         "  return [n, d.value.length, d.writable, d.configurable, d.enumerable].join(' ');"
         "}).join('|')");
  ASSERT_GE(seen.size(), 2u) << seen;
  std::vector<std::string> got;
  std::stringstream lines(seen.substr(1, seen.size() - 2));
  for (std::string line; std::getline(lines, line, '|');) got.push_back(line);
  // The first place where the prototype and kContract part, named, rather
  // than two long strings to compare by eye.
  for (size_t i = 0; i < std::max(got.size(), std::size(kContract)); i++) {
    const std::string want =
        i < std::size(kContract) ? std::string(kContract[i]) + " true true false" : "(nothing)";
    const std::string have = i < got.size() ? got[i] : "(nothing)";
    ASSERT_EQ(have, want) << "method " << i << " of the prototype differs from kContract "
                          << "(tests/unit/frame_test.cpp), the class's contract: a method added "
                          << "to src/methods/methods.def needs its name and length there too";
  }
}

TEST_F(FrameTest, ConstructorAndPrototypeAreNotLinked) {
  EXPECT_EQ(js("[commonClass.name, commonClass.length, typeof commonClass]"),
            "[\"commonClass\",1,\"function\"]");
  EXPECT_EQ(js("Object.getOwnPropertyNames(commonClass).includes('prototype')"), "false");
  EXPECT_EQ(js("Object.getPrototypeOf(c).hasOwnProperty('constructor')"), "false");
  EXPECT_EQ(js("Object.getPrototypeOf(Object.getPrototypeOf(c)) === Object.prototype"), "true");
}

TEST_F(FrameTest, InstancesShareOnePrototypeWhateverTheArguments) {
  EXPECT_EQ(js("Object.getPrototypeOf(new commonClass(1, 'x', {})) === Object.getPrototypeOf(c)"),
            "true");
  EXPECT_EQ(js("fresh() !== c && Object.getPrototypeOf(fresh()) === Object.getPrototypeOf(c)"),
            "true");
  EXPECT_EQ(js("[kind(c), Object.keys(c).length]"), "[\"Object\",0]");
}

TEST_F(FrameTest, CallWithoutNewIsRefusedByTheEngine) {
  EXPECT_EQ(js("commonClass()").rfind("throws: TypeError", 0), 0u);
}

TEST_F(FrameTest, RecordDescribesTheRegistration) {
  run("new commonClass();");  // the class is registered when the module is evaluated
  EXPECT_NE(commonClass.class_id, 0u);
  EXPECT_STREQ(commonClass.class_def.class_name, "commonClass");
  EXPECT_EQ(commonClass.class_def.finalizer, nullptr);
  EXPECT_EQ(commonClass.class_def.gc_mark, nullptr);
  EXPECT_EQ(commonClass.class_def.call, nullptr);
  EXPECT_EQ(commonClass.class_def.exotic, nullptr);
  EXPECT_EQ(commonClass.constructor_length, 1);
  ASSERT_EQ(commonClass.method_table_size / sizeof(JSCFunctionListEntry), std::size(kContract));
  for (size_t i = 0; i < std::size(kContract); i++) {
    const JSCFunctionListEntry &e = commonClass.method_table[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name + (" " + std::to_string(e.u.func.length)), kContract[i]);
    EXPECT_EQ(e.def_type, JS_DEF_CFUNC);
    EXPECT_EQ(e.prop_flags, JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
    EXPECT_EQ(e.u.func.cproto, JS_CFUNC_generic_magic);
  }
}

TEST_F(FrameTest, SecondContextGetsItsOwnPrototypeWithTheSameClassId) {
  run("globalThis.proto = Object.getPrototypeOf(c); globalThis.ctor = commonClass;");
  JSClassID id = commonClass.class_id;
  JSContext *other = JS_NewContext(rt_);
  ASSERT_NE(js_init_module(other, "commonClass"), nullptr);
  const char src[] =
      "import { commonClass } from 'commonClass';\n"
      "globalThis.proto = Object.getPrototypeOf(new commonClass());\n"
      "globalThis.ctor = commonClass;\n";
  JSValue r = JS_Eval(other, src, sizeof src - 1, "<other>", JS_EVAL_TYPE_MODULE);
  ASSERT_FALSE(JS_IsException(r));
  JS_FreeValue(other, r);

  auto global_ptr = [](JSContext *ctx, const char *name) {
    JSValue g = JS_GetGlobalObject(ctx);
    JSValue v = JS_GetPropertyStr(ctx, g, name);
    void *p = JS_VALUE_GET_PTR(v);
    JS_FreeValue(ctx, v);
    JS_FreeValue(ctx, g);
    return p;
  };
  EXPECT_NE(global_ptr(other, "proto"), global_ptr(ctx_, "proto"));
  EXPECT_NE(global_ptr(other, "ctor"), global_ptr(ctx_, "ctor"));
  EXPECT_EQ(commonClass.class_id, id);
  JS_FreeContext(other);
}

}  // namespace

namespace {

// A runtime of the host's own: `host_classes` classes registered before the
// module is imported, each with a prototype that marks its instances. Returns
// what a script sees of `new commonClass()` there, then the mark of an
// instance of each host class made after the import.
std::string instance_in_runtime_with_classes(int host_classes) {
  JSRuntime *rt = JS_NewRuntime();
  JSContext *ctx = JS_NewContext(rt);
  static const JSClassDef host_class = {"HostClass", nullptr, nullptr, nullptr, nullptr};
  std::vector<JSClassID> ids;
  for (int k = 0; k < host_classes; k++) {
    JSClassID id = 0;
    cc::engine::new_class_id(rt, &id);
    JS_NewClass(rt, id, &host_class);
    JSValue proto = JS_NewObject(ctx);
    JS_SetPropertyStr(ctx, proto, "hostClass", JS_NewInt32(ctx, k));
    JS_SetClassProto(ctx, id, proto);
    ids.push_back(id);
  }
  auto text = [ctx](JSValue v) {
    const char *s = JS_ToCString(ctx, v);
    std::string out = s ? s : "?";
    JS_FreeCString(ctx, s);
    JS_FreeValue(ctx, v);
    return out;
  };
  std::string seen = "import failed";
  if (js_init_module(ctx, "commonClass")) {
    const char src[] =
        "import { commonClass } from 'commonClass';\n"
        "const c = new commonClass();\n"
        "globalThis.seen = [c.hostClass, typeof c.md5Hash,\n"
        "  Object.getOwnPropertyNames(Object.getPrototypeOf(c)).length].join();\n";
    JSValue r = cc::engine::settle_module_result(
        ctx, JS_Eval(ctx, src, sizeof src - 1, "<host>", JS_EVAL_TYPE_MODULE));
    if (JS_IsException(r)) {
      seen = "module threw " + text(JS_GetException(ctx));
    } else {
      JSValue g = JS_GetGlobalObject(ctx);
      seen = text(JS_GetPropertyStr(ctx, g, "seen"));
      JS_FreeValue(ctx, g);
    }
    JS_FreeValue(ctx, r);
  }
  for (JSClassID id : ids) {
    JSValue obj = JS_NewObjectClass(ctx, static_cast<int>(id));
    seen += " " + text(JS_GetPropertyStr(ctx, obj, "hostClass"));
    JS_FreeValue(ctx, obj);
  }
  JS_FreeContext(ctx);
  JS_FreeRuntime(rt);
  return seen;
}

TEST_F(FrameTest, RuntimesWithClassesOfTheirOwnKeepThemApartFromTheModulesClass) {
  // The fixture's runtime has imported the module already. Where class ids
  // are per runtime, an id carried over from it would name one of the host's
  // classes here; runtimes freed one after another may also reuse an address.
  run("new commonClass();");
  const std::string methods = ",function," + std::to_string(std::size(kContract));
  const std::pair<int, const char *> cases[] = {
      {3, " 0 1 2"}, {0, ""}, {1, " 0"}, {5, " 0 1 2 3 4"}};
  for (const auto &[host_classes, host_marks] : cases) {
    SCOPED_TRACE(host_classes);
    EXPECT_EQ(instance_in_runtime_with_classes(host_classes), methods + host_marks);
  }
}

}  // namespace
