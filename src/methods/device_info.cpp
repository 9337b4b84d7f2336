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

// The chip id's size is read as signed, and one of 0 or less asks for
// nothing; the others' as unsigned.
bool signed_size(JSContext *ctx, JSValueConst v, uint32_t &n) {
  int32_t s = 0;
  if (!to_int32(ctx, v, s)) return false;
  n = s > 0 ? static_cast<uint32_t>(s) : 0;
  return true;
}

// Each family's device operations, by the magic numbers methods.def gives
// its rows.
constexpr int32_t (*kCounters[])() = {qelt_sysinfo_get_uptime, qelt_sysinfo_get_totalmem,
                                      qelt_sysinfo_get_freemem, qelt_sysinfo_get_freecpu};
constexpr int32_t (*kDisks[])(const char *) = {qelt_sysinfo_get_totaldisk,
                                               qelt_sysinfo_get_freedisk};
struct Identifier {
  bool (*read_size)(JSContext *, JSValueConst, uint32_t &);
  IdentifierOp op;
};
constexpr Identifier kIdentifiers[] = {
    {signed_size, chip_id_op},
    {to_uint32, qelt_sysinfo_get_uuid},
    {to_uint32, qelt_sysinfo_get_uuid2mac},
};

}  // namespace

JSValue get_counter(JSContext *ctx, JSValueConst, int, JSValueConst *, int magic) {
  return int_result(ctx, kCounters[magic]());
}

JSValue get_disk(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int magic) {
  CString path;
  if (!to_string(ctx, arg(argc, argv, 0), path)) return JS_EXCEPTION;
  // The device would answer for the part before the NUL: another path.
  if (path.has_nul()) return int_result(ctx, -1);
  return int_result(ctx, kDisks[magic](path.get()));
}

JSValue get_identifier(JSContext *ctx, JSValueConst, int argc, JSValueConst *argv, int magic) {
  const Identifier &id = kIdentifiers[magic];
  uint32_t n = 0;
  if (!id.read_size(ctx, arg(argc, argv, 0), n)) return JS_EXCEPTION;
  return identifier_result(ctx, n, id.op);
}

}  // namespace cc
