// BCC, MD5 and HMAC-MD5.
#include "methods/methods.hpp"
#include "module/convert.hpp"
#include "qelt_device.h"

namespace cc {

CC_METHOD(calculate_bcc) { return JS_UNDEFINED; }
CC_METHOD(crc32) { return JS_UNDEFINED; }
CC_METHOD(md5_hash) { return JS_UNDEFINED; }
CC_METHOD(md5_hash_file) { return JS_UNDEFINED; }
CC_METHOD(hmac_md5_hash) { return JS_UNDEFINED; }
CC_METHOD(hmac_md5_hash_file) { return JS_UNDEFINED; }

}  // namespace cc
