/*
 * A broken device: qelt_sysinfo_get_freemem always answers 0 KiB, which a
 * running system never has. Only getFreemem uses it.
 */
#include "commonclass/qelt_device.h"

int32_t qelt_sysinfo_get_freemem(void) { return 0; }
