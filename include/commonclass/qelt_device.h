/*
 * Operations of the device support libraries libqelt-m-common.so and
 * libqelt-drv-soc.so that the commonClass module calls.
 *
 * On the device the maker's libraries provide these symbols. This project
 * ships two other implementations with the same symbols: the host stand-in
 * (device/host, the same two sonames) and the scriptable test fake
 * (tests/fake, a static library linked into the unit tests).
 *
 * Ownership: every pointer argument is borrowed for the duration of the call.
 * Results described as "new" are allocated with malloc() and belong to the
 * caller, who releases them with free(). Texts are NUL-terminated UTF-8
 * unless a length is passed with them.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The implementations are built with hidden visibility; these are their
 * exported entry points. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

/* ---- System information (libqelt-m-common) ---- */

/* Seconds since boot. */
int32_t qelt_sysinfo_get_uptime(void);
/* Total and available memory in KiB. */
int32_t qelt_sysinfo_get_totalmem(void);
int32_t qelt_sysinfo_get_freemem(void);
/* Idle CPU time in percent (0..100) over a short sampling window. */
int32_t qelt_sysinfo_get_freecpu(void);
/* Total and free space in KiB of the file system holding path; -1 when the
 * path cannot be examined. */
int32_t qelt_sysinfo_get_totaldisk(const char *path);
int32_t qelt_sysinfo_get_freedisk(const char *path);

/* ---- Identifiers (libqelt-drv-soc) ----
 * Each writes a NUL-terminated text into buf (size bytes, caller-owned) and
 * returns its length, or -1 when the text and its NUL do not fit. */
int32_t qelt_sysinfo_get_chip_id(char *buf, int32_t size);
int32_t qelt_sysinfo_get_uuid(char *buf, uint32_t size);
int32_t qelt_sysinfo_get_uuid2mac(char *buf, uint32_t size);

/* ---- Commands (libqelt-m-common) and reboot (libqelt-drv-soc) ----
 * The command runners return the command's exit status. */
int32_t qelt_system(const char *command);
int32_t qelt_system_brief(const char *command);
int32_t qelt_system_blocked(const char *command);
/* Writes at most size bytes of the command's standard output into out
 * (caller-owned, at least size bytes); adds no NUL. */
int32_t qelt_system_with_res(const char *command, char *out, int32_t size);
int32_t qelt_async_reboot(int32_t seconds);

/* ---- Base64 (libqelt-m-common) ---- */

/* Encodes len bytes of data. Returns new NUL-terminated text, or NULL. */
char *qelt_base64_encode(const char *data, int32_t len);
/* Decodes len characters of text. Returns new bytes followed by one zero byte
 * that *out_len does not count, or NULL. */
unsigned char *qelt_base64_decode(const char *text, int32_t len, int32_t *out_len);
/* Reads the file at path and sets *out_text to new NUL-terminated Base64 text.
 * Returns its length, or a negative value with *out_text left NULL. */
int32_t qelt_binfile_2base64(const char *path, char **out_text);

/* ---- Checksums and digests (libqelt-m-common) ---- */

/* Block check character of len bytes, started from init; in the low 16 bits. */
int32_t qelt_calculate_bcc(int32_t init, const unsigned char *data, int32_t len);
/* Writes the 16 MD5 bytes of data into digest (caller-owned, >= 16 bytes);
 * returns 16, negative on bad arguments. */
int32_t qelt_md5_hash(const unsigned char *data, int32_t len, unsigned char *digest);
/* Writes the 16 MD5 bytes of the file into digest and returns 16; negative
 * when the file cannot be read (digest untouched). */
int32_t qelt_md5_hash_file(const char *path, unsigned char *digest);
/* Writes the HMAC-MD5 of msg under key into out (caller-owned, 1024 bytes);
 * returns the count of bytes written, negative on failure. */
int32_t qelt_hmac_md5_hash(const char *msg, int32_t msg_len, const char *key, int32_t key_len,
                           unsigned char *out);
/* Writes the 16 HMAC-MD5 bytes of the file into digest and returns 16;
 * negative when the file cannot be read (digest untouched). */
int32_t qelt_hmac_md5_hash_file(const char *path, const unsigned char *key, int32_t key_len,
                                unsigned char *digest);

/* ---- RSA and text helpers (libqelt-m-common) ---- */

/* Decrypts len bytes of ciphertext with the key text (key_len bytes, no NUL
 * needed). On success returns the plaintext length (>= 0) and sets *out_plain
 * to new bytes; on failure returns a negative value. */
int32_t qelt_rsa_decrypt(const unsigned char *cipher, int32_t len, const unsigned char *key,
                         int32_t key_len, unsigned char **out_plain);
/* Writes two hexadecimal characters per byte into out (caller-owned,
 * out_size bytes), no NUL. */
int32_t qelt_strops_char2hexchar(const unsigned char *data, int32_t len, char *out,
                                 int32_t out_size);

/* ---- AES-128 block operations (libqelt-drv-soc) ----
 * key and iv are 16 bytes; all buffers are caller-owned. */

/* Exactly one block: reads 16 bytes of in and key, writes 16 bytes of out. */
int32_t qelt_aes128_ecb_encrypt(const unsigned char *in, const unsigned char *key,
                                unsigned char *out);
int32_t qelt_aes128_ecb_decrypt(const unsigned char *in, const unsigned char *key,
                                unsigned char *out);
/* CBC over len / 16 whole blocks chained from iv, no padding; out and in hold
 * at least len bytes. */
int32_t qelt_aes128_cbc_encrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv);
int32_t qelt_aes128_cbc_decrypt_buffer(unsigned char *out, const unsigned char *in, uint32_t len,
                                       const unsigned char *key, const unsigned char *iv);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif
