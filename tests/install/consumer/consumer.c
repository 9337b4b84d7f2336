/* A native program built against an installed commonclass tree, by CMake
   (find_package) or with pkg-config's flags. It runs the AES engine linked
   from libcommonclass-aes128.a and, when built by CMake, a stand-in device
   operation and the same routines exported by the installed module. */
#include <commonclass/aes128.h>
#include <commonclass/qelt_device.h>
#include <stdio.h>
#include <string.h>
#ifdef MODULE_PATH
#include <dlfcn.h>
#endif

typedef void (*init_fn)(const uint8_t *);
typedef void (*cipher_fn)(const uint8_t *, uint8_t *, uint32_t, uint8_t *);

/* FIPS-197 appendix C.1: the key 00..0f and the block 00112233..ff. */
static int fips197_c1(const char *what, init_fn init, cipher_fn encrypt, cipher_fn decrypt) {
  static const uint8_t expected[16] = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                       0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
  uint8_t key[16], plain[16], block[16];
  for (int i = 0; i < 16; i++) {
    key[i] = (uint8_t)i;
    plain[i] = (uint8_t)(i * 0x11);
  }
  init(key);
  encrypt(plain, block, 16, NULL);
  if (memcmp(block, expected, 16) != 0) {
    fprintf(stderr, "%s: AES_Encrypt gave other bytes than FIPS-197 C.1\n", what);
    return 0;
  }
  decrypt(block, block, 16, NULL);
  if (memcmp(block, plain, 16) != 0) {
    fprintf(stderr, "%s: AES_Decrypt did not give the plaintext back\n", what);
    return 0;
  }
  return 1;
}

int main(void) {
  if (!fips197_c1("libcommonclass-aes128.a", AES_Init, AES_Encrypt, AES_Decrypt)) return 1;
  uint8_t padded[32] = "three bytes";
  int32_t len = AES_add_pkcs7Padding(padded, 11);
  if (len != 16 || AES_delete_pkcs7Padding(padded, (uint32_t)len) != 11) {
    fprintf(stderr, "PKCS#7 padding of 11 bytes: %d\n", (int)len);
    return 2;
  }

#ifdef WITH_STANDIN
  const unsigned char data[3] = {0x12, 0x34, 0x56};
  if (qelt_calculate_bcc(0, data, 3) != (0x12 ^ 0x34 ^ 0x56)) return 3;
#endif

#ifdef MODULE_PATH
  /* The module exports the same routines. Outside a QuickJS host the engine
     functions it calls stay unresolved, hence RTLD_LAZY. */
  void *module = dlopen(MODULE_PATH, RTLD_LAZY | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "%s\n", dlerror());
    return 4;
  }
  init_fn init = (init_fn)dlsym(module, "AES_Init");
  cipher_fn encrypt = (cipher_fn)dlsym(module, "AES_Encrypt");
  cipher_fn decrypt = (cipher_fn)dlsym(module, "AES_Decrypt");
  if (!init || !encrypt || !decrypt) return 5;
  if (!fips197_c1(MODULE_PATH, init, encrypt, decrypt)) return 6;
#endif
  puts("consumer: ok");
  return 0;
}
