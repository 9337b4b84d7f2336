/*
 * A broken device: qelt_sysinfo_get_freecpu does not return. The self-test
 * must fail getFreecpu when its time limit is up and go on with the rest.
 * When SELFTEST_HANG_MARK names a file, it is made as the hang begins, so
 * that a test can act during it. The hang ends after two minutes all the
 * same: a self-test that failed to end its child leaves no process behind
 * for long.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "commonclass/qelt_device.h"

int32_t qelt_sysinfo_get_freecpu(void) {
  const char *mark = getenv("SELFTEST_HANG_MARK");
  if (mark != NULL) {
    int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) close(fd);
  }
  for (int i = 0; i < 120; i++) sleep(1);
  return 50;
}
