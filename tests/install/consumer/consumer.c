#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "aes128.h"
#include "qelt_device.h"

int main(void) {
  const unsigned char data[3] = {0x12, 0x34, 0x56};
  if (qelt_calculate_bcc(0, data, 3) != (0x12 ^ 0x34 ^ 0x56)) return 1;

  /* The AES routines are exported by the module itself. Outside a QuickJS
     host the engine functions it calls stay unresolved, hence RTLD_LAZY. */
  void *module = dlopen(MODULE_PATH, RTLD_LAZY | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  void (*init)(const uint8_t *) = (void (*)(const uint8_t *))dlsym(module, "AES_Init");
  void (*encrypt)(const uint8_t *, uint8_t *, uint32_t, uint8_t *) =
      (void (*)(const uint8_t *, uint8_t *, uint32_t, uint8_t *))dlsym(module, "AES_Encrypt");
  if (!init || !encrypt) return 3;
  uint8_t key[16], block[16];
  for (int i = 0; i < 16; i++) {
    key[i] = (uint8_t)i;
    block[i] = (uint8_t)(i * 0x11);
  }
  static const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                       0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  init(key);
  encrypt(block, block, 16, NULL);
  if (memcmp(block, expected, 16) != 0) return 4;
  puts("consumer: ok");
  return 0;
}
