/*
 * A broken device: qelt_calculate_bcc dies of SIGSEGV, as a device library
 * with a wild pointer would. The self-test must fail calculateBcc with the
 * signal, and go on with the methods after it.
 */
#include <signal.h>
#include <stddef.h>

#include "commonclass/qelt_device.h"

int32_t qelt_calculate_bcc(int32_t init, const unsigned char *data, int32_t len) {
  (void)data;
  (void)len;
  raise(SIGSEGV);
  return init;
}
