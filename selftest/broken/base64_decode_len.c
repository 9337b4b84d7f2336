/*
 * A broken device: qelt_base64_decode ignores len and decodes the whole
 * NUL-terminated text it is given (with the real decoder). base64Decode
 * passes a count; the other methods using the operation pass the whole text.
 */
#include <string.h>

#include "commonclass/qelt_device.h"
#include "real.h"

unsigned char *qelt_base64_decode(const char *text, int32_t len, int32_t *out_len) {
  (void)len;
  if (text == NULL) return REAL(qelt_base64_decode)(text, len, out_len);
  return REAL(qelt_base64_decode)(text, (int32_t)strlen(text), out_len);
}
