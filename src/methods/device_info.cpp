// Device information: uptime, memory, disk, free CPU and identifiers.
#include <cstring>

#include "commonclass/qelt_device.h"
#include "methods/methods.hpp"
#include "module/convert.hpp"

namespace cc {
namespace {

// Identifiers are short texts; a larger requested size is cut to this.
constexpr uint32_t kMaxIdentifierBuffer = 4096;

using IdentifierOp = int32_t (*)(char *, uint32_t);

// Calls an identifier operation with a buffer of n bytes (null for 0, cut to
// kMaxIdentifierBuffer). The buffer starts cleared, so the text holds only
// bytes the operation wrote. A text without its NUL inside the buffer, or a
// length that the buffer cannot hold with its NUL, is a failure: the
// operation lost the text's end, so what is there is not the identifier.
JSValue identifier_result(JSContext *ctx, uint32_t n, IdentifierOp op) {
  if (n == 0) return JS_NULL;
  if (n > kMaxIdentifierBuffer) n = kMaxIdentifierBuffer;
  MallocPtr<char> buf(static_cast<char *>(std::calloc(n, 1)));
  if (!buf) return JS_NULL;
  const int32_t reported = op(buf.get(), n);
  size_t len = 0;
  if (reported == -1 || (reported >= 0 && !count_within(reported, n - 1)) ||
      !text_within(buf.get(), n, len))
    return JS_NULL;
  return JS_NewStringLen(ctx, buf.get(), len);
}

int32_t chip_id_op(char *buf, uint32_t size) {
  return qelt_sysinfo_get_chip_id(buf, static_cast<int32_t>(size));
}

JSValue disk_result(JSContext *ctx, int argc, JSValueConst *argv, int32_t (*op)(const char *)) {
  CString path;
  if (!to_string(ctx, arg(argc, argv, 0), path)) return JS_EXCEPTION;
  // The device would answer for the part before the NUL: another path.
  if (path.has_nul()) return JS_NewInt64(ctx, -1);
  return JS_NewInt64(ctx, op(path.get()));
}

}  // namespace

JSValue get_uptime(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return JS_NewInt64(ctx, qelt_sysinfo_get_uptime());
}

JSValue get_totalmem(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return JS_NewInt64(ctx, qelt_sysinfo_get_totalmem());
}

JSValue get_freemem(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return JS_NewInt64(ctx, qelt_sysinfo_get_freemem());
}

JSValue get_freecpu(JSContext *ctx, JSValueConst, int, JSValueConst *) {
  return int_result(ctx, qelt_sysinfo_get_freecpu());
}

JSValue get_totaldisk(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return disk_result(ctx, argc, argv, qelt_sysinfo_get_totaldisk);
}

JSValue get_freedisk(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  return disk_result(ctx, argc, argv, qelt_sysinfo_get_freedisk);
}

JSValue get_cpuid(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  int32_t n = 0;
  if (!to_int32(ctx, arg(argc, argv, 0), n)) return JS_EXCEPTION;
  if (n <= 0) return JS_NULL;
  return identifier_result(ctx, static_cast<uint32_t>(n), chip_id_op);
}

JSValue get_uuid(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  uint32_t n = 0;
  if (!to_uint32(ctx, arg(argc, argv, 0), n)) return JS_EXCEPTION;
  return identifier_result(ctx, n, qelt_sysinfo_get_uuid);
}

JSValue get_uuid2mac(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv) {
  uint32_t n = 0;
  if (!to_uint32(ctx, arg(argc, argv, 0), n)) return JS_EXCEPTION;
  return identifier_result(ctx, n, qelt_sysinfo_get_uuid2mac);
}

}  // namespace cc
