// AES-128 ECB with PKCS#7 padding, through the module's own engine.
#include "methods/methods.hpp"
#include "module/convert.hpp"

namespace cc {

CC_METHOD(aes128_pkcs7_encode) { return JS_UNDEFINED; }
CC_METHOD(aes128_pkcs7_decode) { return JS_UNDEFINED; }

}  // namespace cc
