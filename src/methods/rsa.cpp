// RSA decryption through the device library.
#include "methods/methods.hpp"
#include "module/convert.hpp"
#include "qelt_device.h"

namespace cc {

CC_METHOD(string_rsa_decrypt) { return JS_UNDEFINED; }
CC_METHOD(array_buffer_rsa_decrypt) { return JS_UNDEFINED; }

}  // namespace cc
