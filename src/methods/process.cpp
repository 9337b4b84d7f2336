// Commands and reboot.
#include "methods/methods.hpp"
#include "module/convert.hpp"
#include "qelt_device.h"

namespace cc {

CC_METHOD(system) { return JS_UNDEFINED; }
CC_METHOD(system_brief) { return JS_UNDEFINED; }
CC_METHOD(system_with_res) { return JS_UNDEFINED; }
CC_METHOD(system_blocked) { return JS_UNDEFINED; }
CC_METHOD(async_reboot) { return JS_UNDEFINED; }

}  // namespace cc
