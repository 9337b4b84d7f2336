/*
 * A broken device: qelt_system_brief runs the command as qelt_system does,
 * with the caller's stdout and stderr, instead of discarding its output.
 * Only systemBrief uses it.
 */
#include "commonclass/qelt_device.h"
#include "real.h"

int32_t qelt_system_brief(const char *command) { return REAL(qelt_system)(command); }
