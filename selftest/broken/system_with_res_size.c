/*
 * A broken device: qelt_system_with_res ignores size and writes all of the
 * command's output into out, past the end of the caller's buffer. Only
 * systemWithRes uses it.
 */
#include <stdio.h>

#include "commonclass/qelt_device.h"

int32_t qelt_system_with_res(const char *command, char *out, int32_t size) {
  (void)size;
  if (command == NULL || out == NULL) return -1;
  FILE *p = popen(command, "r");
  if (p == NULL) return -1;
  size_t got = 0;
  size_t n;
  while ((n = fread(out + got, 1, 4096, p)) > 0) got += n;
  return pclose(p);
}
