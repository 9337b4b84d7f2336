// Base64 of strings and files.
#include "methods/methods.hpp"
#include "module/convert.hpp"
#include "qelt_device.h"

namespace cc {

CC_METHOD(base64_encode) { return JS_UNDEFINED; }
CC_METHOD(base64_decode) { return JS_UNDEFINED; }
CC_METHOD(base64_to_binfile) { return JS_UNDEFINED; }
CC_METHOD(binfile_to_base64) { return JS_UNDEFINED; }

}  // namespace cc
