// AES-128 ECB and CBC through the device library.
#include "methods/methods.hpp"
#include "module/convert.hpp"
#include "qelt_device.h"

namespace cc {

CC_METHOD(aes128_ecb_encrypt) { return JS_UNDEFINED; }
CC_METHOD(aes128_ecb_decrypt) { return JS_UNDEFINED; }
CC_METHOD(aes128_cbc_encrypt) { return JS_UNDEFINED; }
CC_METHOD(aes128_cbc_decrypt) { return JS_UNDEFINED; }

}  // namespace cc
