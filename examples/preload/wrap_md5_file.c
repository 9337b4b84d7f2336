/*
 * Wraps a device operation: preloaded (LD_PRELOAD), this qelt_md5_hash_file
 * takes the place of the device library's, calls it, and reports the call
 * on stderr.
 *   cc -shared -fPIC -I<prefix>/include -o wrap_md5_file.so wrap_md5_file.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>

#include "commonclass/qelt_device.h"

typedef int32_t (*md5_file_fn)(const char *path, unsigned char *digest);

int32_t qelt_md5_hash_file(const char *path, unsigned char *digest) {
  /* The library the module loaded (RTLD_NOLOAD: never a second copy).
   * RTLD_NEXT cannot find it: the module loads it after this library. */
  void *lib = dlopen("libqelt-m-common.so", RTLD_NOW | RTLD_NOLOAD);
  md5_file_fn real = lib ? (md5_file_fn)dlsym(lib, "qelt_md5_hash_file") : NULL;
  if (lib) dlclose(lib); /* the module keeps it loaded */
  if (!real) return -1;
  int32_t n = real(path, digest);
  fprintf(stderr, "wrap_md5_file: %s: %d\n", path, (int)n);
  return n;
}
