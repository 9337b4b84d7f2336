// The engine's C API. Included through this wrapper, marked a system header,
// so that the engine's own constructs do not trip the project's warnings.
#pragma once
#pragma GCC system_header

#include <quickjs.h>
