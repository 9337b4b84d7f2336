/*
 * aes128.h - the module's own AES-128 block engine (FIPS-197, Nk = 4, Nr = 10)
 * in ECB mode, PKCS#7 padding for 16-byte blocks, and a hex dump routine.
 *
 * These six functions are exported from commonClass.so under their plain
 * names with C linkage, for native code in the same process, and make up
 * libcommonclass-aes128.a for native programs without the module (an engine
 * of their own, with its own round-key store).
 *
 * What this engine is not:
 *   - Constant-time only on CPUs with AES instructions or vector permutes
 *     (AES-NI or SSSE3 on x86-64, the Crypto Extensions or NEON on ARM), where
 *     the engine runs those. Elsewhere (ARMv7 without NEON) SubBytes is a table
 *     lookup indexed by key- and data-dependent bytes, so its timing and cache
 *     footprint depend on secret values: do not use it there where an
 *     attacker can time it or share its cache. COMMONCLASS_AES selects a path
 *     (README).
 *   - Not reentrant. There is one store of round keys per process, shared by
 *     every native caller; there is no key object. AES_Init replaces the key
 *     for everybody. A caller that needs "its" key must run AES_Init and the
 *     following AES_Encrypt / AES_Decrypt with no other AES_Init in between,
 *     from any thread; there are no locks. The module's PKCS#7 methods do not
 *     use the store: each call expands its key into a schedule of its own on
 *     its stack, wiped before the call returns, so scripts on any number of
 *     threads disturb neither each other nor the key a native caller set.
 *   - Not an authenticated or randomised mode: ECB leaks equal blocks, and
 *     AES_delete_pkcs7Padding is a plain format check, not an integrity check.
 *
 * No function allocates memory or reports errors other than as stated.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The module is built with hidden visibility; these six are its C exports. */
#pragma GCC visibility push(default)

/*
 * AES_Init - expand a 128-bit key into the process-wide round-key store.
 *   key: 16 readable bytes (not checked for null).
 * Overwrites all 176 bytes of the store (FIPS-197 words w[0..43], first byte
 * of each word at the lowest address). The store is all zero before the first
 * call; AES_Encrypt and AES_Decrypt then run with that all-zero schedule.
 */
void AES_Init(const uint8_t *key);

/*
 * AES_Encrypt - ECB-encrypt len bytes with the key of the last AES_Init.
 *   src:    len readable bytes; not changed unless it equals dst.
 *   dst:    len writable bytes. Either dst == src (in place) or the two areas
 *           do not overlap.
 *   len:    byte count. The len / 16 whole blocks at offsets 0, 16, 32, ...
 *           are encrypted; the last len % 16 bytes are copied unencrypted.
 *           A length below 16 only copies.
 *   unused: neither read nor written through; pass NULL.
 * Pointers are not checked (with len 0 nothing is touched).
 */
void AES_Encrypt(const uint8_t *src, uint8_t *dst, uint32_t len, uint8_t *unused);

/*
 * AES_Decrypt - ECB-decrypt len bytes with the key of the last AES_Init.
 * Same parameters and buffer rules as AES_Encrypt. It decrypts exactly the
 * blocks AES_Encrypt encrypts (offsets 0, 16, ..., whole blocks only) and
 * copies the last len % 16 bytes unchanged, so for every len
 * AES_Decrypt(AES_Encrypt(m)) == m under the same key.
 */
void AES_Decrypt(const uint8_t *src, uint8_t *dst, uint32_t len, uint8_t *unused);

/*
 * AES_add_pkcs7Padding - append PKCS#7 padding for 16-byte blocks.
 *   buf: the data in its first len bytes, with room for (len / 16 + 1) * 16
 *        bytes in all (not checked).
 *   len: data length, at most 0x7FFFFFEF so that the result fits.
 * Writes p = 16 - len % 16 bytes (1..16) of value p at buf[len] onwards and
 * returns len + p, which is always (len / 16 + 1) * 16. Padding is always
 * added: a whole block of sixteen 0x10 bytes when len is a multiple of 16.
 * The last block, buf[len - len % 16] to the end of the room, is written
 * whole: the len % 16 data bytes in it are read and written back unchanged,
 * and nothing outside the room is read or written.
 */
int32_t AES_add_pkcs7Padding(uint8_t *buf, uint32_t len);

/*
 * AES_delete_pkcs7Padding - check PKCS#7 padding for 16-byte blocks and
 * return the message length without it. The buffer is only read.
 *   buf: len readable bytes, the decrypted plaintext with its padding.
 *   len: its length.
 * Returns len - p when the last byte p is 1..16 and the last p bytes all
 * equal p. Returns 0 when buf is NULL, len is 0, len is not a multiple of 16,
 * len is above 0x7FFFFFF0 (the result would not fit), or the padding is not
 * exactly that. Note that 0 is also the correct length of an empty message
 * (one block of sixteen 0x10 bytes), so the result alone cannot tell an empty
 * message from a rejected one.
 * Constant-time on every CPU: which branches run and which addresses are read
 * depend only on buf and len, never on the bytes (the last 16 are checked
 * whole and the result selected with masks): its timing does not tell the
 * pad value or which byte of a rejected padding was wrong. What the caller
 * then does with the result is up to the caller.
 */
int32_t AES_delete_pkcs7Padding(const uint8_t *buf, uint32_t len);

/*
 * ppppp - debug dump to standard output: one line "label:" followed by
 * "XX " (two upper-case hex digits and a space) for each of the first count
 * bytes, ending in "\r\n". Example: label "k", bytes 0a ff -> "k:0A FF \r\n".
 *   label: NUL-terminated text; data: count readable bytes.
 */
void ppppp(const char *label, const uint8_t *data, uint8_t count);

#pragma GCC visibility pop

#ifdef __cplusplus
}
#endif
