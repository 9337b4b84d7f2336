/*
 * For the broken devices that change one operation and need the real ones
 * for the rest: the device library's own definition of a symbol. The module
 * is opened with its libraries local to it, out of RTLD_NEXT's reach, so
 * they are looked up by soname among the libraries already loaded. Aborts
 * when there is none, so that a test never passes on a preload that did
 * nothing.
 */
#ifndef SELFTEST_BROKEN_REAL_H
#define SELFTEST_BROKEN_REAL_H

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static inline void *selftest_real(const char *name) {
  static const char *const libraries[] = {"libqelt-m-common.so", "libqelt-drv-soc.so"};
  void *f = dlsym(RTLD_NEXT, name);
  for (size_t i = 0; f == NULL && i < sizeof libraries / sizeof libraries[0]; i++) {
    void *lib = dlopen(libraries[i], RTLD_LAZY | RTLD_NOLOAD);
    if (lib == NULL) continue;
    f = dlsym(lib, name);
    dlclose(lib);
  }
  if (f == NULL) {
    fprintf(stderr, "broken device: no real %s to call\n", name);
    abort();
  }
  return f;
}

#define REAL(name) ((__typeof__(&name))selftest_real(#name))

#endif
