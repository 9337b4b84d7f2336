// Module entry, class registration and the constructor.
#include <cstring>

#include "module/class_record.hpp"
#include "module/convert.hpp"
#include "module/engine_shim.hpp"

// Instances carry no state: the constructor only creates an object of the
// class, whose prototype is the calling context's class prototype.
JSValue cc::construct(JSContext *ctx, JSValueConst /*new_target*/, int /*argc*/,
                      JSValueConst * /*argv*/) {
  return JS_NewObjectClass(ctx,
                           static_cast<int>(engine::find_class_ids(JS_GetRuntime(ctx)).instance));
}

namespace {

// A module is only sound in the engine whose quickjs.h it was built with:
// the value tags were renumbered between releases, and a module built with
// other headers misreads every number the host hands it. The host parses a
// float above 2^31; if its tag or value reads wrong here, the import fails
// with this error instead of returning corrupted numbers. (A number holds no
// reference, so nothing is freed.)
bool host_engine_matches_headers(JSContext *ctx) {
  static constexpr char kText[] = "2147483648.5";
  static constexpr double kFloat = 2147483648.5;
  JSValue f = JS_ParseJSON(ctx, kText, sizeof kText - 1, "<engine check>");
  if (JS_IsException(f)) return false;
  const int tag = JS_VALUE_GET_NORM_TAG(f);
  if (tag == JS_TAG_FLOAT64 && JS_VALUE_GET_FLOAT64(f) == kFloat) return true;
  JS_ThrowInternalError(ctx,
                        "commonClass: this module was built against another QuickJS than the "
                        "host's (the host's %s reads here as tag %d, value %.17g; the module's "
                        "quickjs.h says tag %d); rebuild it against the host's quickjs.h",
                        kText, tag, JS_VALUE_GET_FLOAT64(f), JS_TAG_FLOAT64);
  return false;
}

// The int at place, read without assuming what the host declared there.
int read_count(const void *place) {
  int n;
  std::memcpy(&n, place, sizeof n);
  return n;
}

// The module's inline JS_DupValue and JS_FreeValue change reference counts
// where its quickjs.h says they are; in a host that keeps them elsewhere (the
// original line moved them in front of the object) each of those writes
// corrupts the host's memory. The host hands out references to its global
// object, each counted by its own code, and the count must go up where the
// header says. The word at the object's address, the object's own memory
// whatever the layout, is read first; when the host counts there, the word
// in front of it is never read. When refusing, every reference taken goes
// back through JS_Throw, where the host's code frees the exception it
// replaces, never through the header's JS_FreeValue.
bool host_counts_references_as_headers_do(JSContext *ctx) {
  if (!cc::engine::header_counts_references) return true;
  JSValue first = JS_GetGlobalObject(ctx);
  void *object = JS_VALUE_GET_PTR(first);
  const void *header_place = cc::engine::ref_count_address(object);
  const int at_address = read_count(object);
  JSValue second = JS_GetGlobalObject(ctx);
  const bool counts_at_address = read_count(object) == at_address + 1;
  bool same = counts_at_address && header_place == object;
  JSValue third = JS_UNDEFINED;
  if (!counts_at_address && header_place != object) {
    const int in_header_place = read_count(header_place);
    third = JS_GetGlobalObject(ctx);
    same = read_count(header_place) == in_header_place + 1;
  }
  if (same) {
    JS_FreeValue(ctx, third);
    JS_FreeValue(ctx, second);
    JS_FreeValue(ctx, first);
    return true;
  }
  JS_Throw(ctx, first);
  JS_Throw(ctx, second);
  JS_Throw(ctx, third);
  JS_ThrowInternalError(ctx,
                        "commonClass: this module was built against another QuickJS than the "
                        "host's (the host keeps reference counts elsewhere than the module's "
                        "quickjs.h says); rebuild it against the host's quickjs.h");
  return false;
}

int init_module(JSContext *ctx, JSModuleDef *m) {
  if (!host_engine_matches_headers(ctx) || !host_counts_references_as_headers_do(ctx)) return -1;
  JSRuntime *rt = JS_GetRuntime(ctx);
  const cc::engine::ClassIds ids = cc::engine::class_ids(rt, &commonClass.class_id);
  if (ids.instance == 0) {
    JS_ThrowOutOfMemory(ctx);
    return -1;
  }
  // A second registration in the same runtime is refused and changes nothing.
  JS_NewClass(rt, ids.instance, &commonClass.class_def);
  if (!cc::capture_view_accessors(ctx)) return -1;
  const JSClassID id = ids.instance;

  JSValue proto = JS_NewObject(ctx);
  if (JS_IsException(proto)) return -1;
  JS_SetPropertyFunctionList(
      ctx, proto, commonClass.method_table,
      static_cast<int>(commonClass.method_table_size / sizeof(JSCFunctionListEntry)));
  JS_SetClassProto(ctx, id, proto);

  JSValue ctor = JS_NewCFunction2(ctx, commonClass.constructor, commonClass.class_def.class_name,
                                  commonClass.constructor_length, JS_CFUNC_constructor, 0);
  if (JS_IsException(ctor)) return -1;
  return JS_SetModuleExport(ctx, m, commonClass.class_def.class_name, ctor) < 0 ? -1 : 0;
}

}  // namespace

extern "C" {

JSModuleDef *js_init_module(JSContext *ctx, const char *module_name) {
  JSModuleDef *m = JS_NewCModule(ctx, module_name, init_module);
  if (!m) return nullptr;
  JS_AddModuleExport(ctx, m, commonClass.class_def.class_name);
  return m;
}

}  // extern "C"
