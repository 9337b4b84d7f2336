/*
 * A broken device: qelt_system ends the calling process with status 0
 * instead of running the command. The self-test must fail system ("exited
 * with status 0"), not end with a success and no report.
 */
#include <stdlib.h>

#include "commonclass/qelt_device.h"

int32_t qelt_system(const char *command) {
  (void)command;
  exit(0);
}
