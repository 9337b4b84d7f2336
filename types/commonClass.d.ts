// Types of the commonClass module for script authors and `tsc --checkJs`.
// Units and failure values are those of docs/API.md; "stand-in" notes say
// what the host stand-in answers on a PC. They hold for any import path
// ending in /commonClass.so: "../qjs/commonClass.so" from a script installed
// in <libdir>/<app>/, "/usr/lib/qjs/commonClass.so" on a device.

declare module "*/commonClass.so" {
  /**
   * A byte-array argument. An array-like of numbers (`[1, 2, 3]`, any typed
   * array) gives one byte per element, its low 8 bits (a `Uint16Array` element
   * 0x1234 gives 0x34, a BigInt its low 8 bits too); an `ArrayBuffer` or
   * `SharedArrayBuffer` gives all its bytes, a `DataView` the bytes it covers
   * (its offset and length). A view is read as it is now (after its buffer was
   * resized; none when it no longer fits its buffer). More than 64 MiB
   * (67108864 bytes or elements) throws a RangeError.
   */
  export type ByteArrayLike = ArrayLike<number> | ArrayBufferLike | ArrayBufferView;

  /**
   * An ArrayBuffer argument: the bytes of an `ArrayBuffer` or
   * `SharedArrayBuffer`, or the bytes a typed array or `DataView` covers now
   * (its offset and length; a 2-element `Uint16Array` gives 4 bytes). An
   * Array or other array-like of numbers gives its bytes as a byte array does
   * ({@link ByteArrayLike}), read into a copy.
   */
  export type BinaryLike = ArrayLike<number> | ArrayBufferLike | ArrayBufferView;

  /** @deprecated The old name of {@link ByteArrayLike}. */
  export type ByteArray = ByteArrayLike;

  /** The answer of a method that reports success as 0 and failure as -1. */
  export type Status = 0 | -1;

  /**
   * An instance of {@link commonClass}: the device's services. Instances
   * carry no state; every method is synchronous and blocks the engine's
   * thread until it is done.
   */
  export interface CommonClass {
    // ---- Device information ----

    /** Seconds since boot (stand-in: CLOCK_BOOTTIME). */
    getUptime(): number;
    /** Total memory in KiB (stand-in: MemTotal of /proc/meminfo). */
    getTotalmem(): number;
    /** Available memory in KiB (stand-in: MemAvailable of /proc/meminfo). */
    getFreemem(): number;
    /** Total size in KiB of the file system holding `path`; negative (stand-in: -1) when it cannot be examined. */
    getTotaldisk(path: string): number;
    /** KiB available to unprivileged users on the file system holding `path`; negative (stand-in: -1) on failure. */
    getFreedisk(path: string): number;
    /** Idle CPU in percent, 0..100 (stand-in: samples /proc/stat for 100 ms, so the call takes that long). */
    getFreecpu(): number;
    /** Chip id text, or null when it does not fit `size` bytes with its NUL (stand-in: 16 hex digits, so `size` >= 17). */
    getCpuid(size: number): string | null;
    /** Unit uuid text (8-4-4-4-12), or null when it does not fit `size` bytes with its NUL (so `size` >= 37). */
    getUuid(size: number): string | null;
    /** MAC address text `xx:xx:xx:xx:xx:xx`, or null when it does not fit `size` bytes with its NUL (so `size` >= 18). */
    getUuid2mac(size: number): string | null;

    // ---- Commands and reboot (the text goes to the shell unchanged: never build it from untrusted input;
    //      a command with an embedded NUL runs nothing and gives -1, or "" from systemWithRes) ----

    /** Runs `command` in the shell; its exit status (stand-in: 0..255, 128 + n when killed by signal n, -1 when it cannot start). */
    system(command: string): number;
    /** As `system`, with the command's output discarded. */
    systemBrief(command: string): number;
    /** As `systemBrief`, with stdin at end of input, so the command can never wait for a terminal. */
    systemBlocked(command: string): number;
    /** Runs `command`; the first `size` bytes (at most 16 MiB) of its stdout, up to a first NUL. `size` <= 0 gives "". */
    systemWithRes(command: string, size: number): string;
    /** Asks the device to reboot in `seconds` s; 0 when the request was taken (stand-in: never reboots; -1 for a negative delay). */
    asyncReboot(seconds: number): number;

    // ---- Base64 and files ----

    /** Base64 text (as bytes) of the first `n` UTF-8 bytes of `s`. */
    base64Encode(s: string, n: number): ArrayBuffer;
    /** Bytes decoded from the first `n` characters of `s`, cut at the first zero byte; empty when the text does not decode. Pass `s.length` as `n`. */
    base64Decode(s: string, n: number): ArrayBuffer;
    /** Writes the bytes decoded from `text` to the file at `path` (a regular file is replaced whole only once all is written): 0, or -1 when nothing decodes (text with a NUL does not) or writing fails (the old file is then kept). */
    base64_2binfile(path: string, text: string): Status;
    /** The file's content as Base64 text, or null when it cannot be read. */
    binfile_2base64(path: string): string | null;

    // ---- Checksums and digests ----

    /** The BCC of the bytes, 0..65535 (stand-in: their XOR, 0..255). */
    calculateBcc(data: ByteArrayLike): number;
    /** Computes nothing and always answers 0; kept so that scripts calling it still run. */
    crc32(data?: unknown): 0;
    /** The 16 bytes of the MD5 digest of `data`. */
    md5Hash(data: ByteArrayLike): number[];
    /** The 16 bytes of the MD5 digest of the file's content, or null when it cannot be read (or `path` holds a NUL). */
    md5HashFile(path: string): number[] | null;
    /** The 16 bytes of HMAC-MD5 of all the message's UTF-8 bytes (NULs included) under all the key's, or null on failure. */
    hmacMd5Hash(message: string, key: string): ArrayBuffer | null;
    /** The 16 bytes of HMAC-MD5 of the file's content under `key`, or null when the file cannot be read. */
    hmacMd5HashFile(path: string, key: ByteArrayLike): number[] | null;

    // ---- AES-128 ECB with PKCS#7 padding (the module's own engine) ----

    /**
     * ECB ciphertext of `data` and its padding: (n / 16 + 1) * 16 bytes.
     * Uses the first 16 bytes of `key`; a shorter key ciphers nothing (empty result).
     */
    aes128Pkcs7PaddingEncode(data: BinaryLike, key: BinaryLike): ArrayBuffer;
    /**
     * The plaintext, or an empty ArrayBuffer when the padding is rejected (or the message was empty).
     * Decrypts the bytes of `data` in place (those a view covers): pass a copy
     * (`data.slice(0)`) to keep the ciphertext. An Array is left as it was (a
     * copy of its bytes is deciphered).
     */
    aes128Pkcs7PaddingDecode(data: BinaryLike, key: BinaryLike): ArrayBuffer;

    // ---- AES-128 through the device library (no padding; 16-byte key and IV) ----

    /** Encrypts the first 16-byte block of `data`; as many numbers as `data` has (the rest 0). */
    aes128EcbEncrypt(data: ByteArrayLike, key: ByteArrayLike): number[];
    /** Decrypts the first 16-byte block of `data`; as many numbers as `data` has (the rest 0). */
    aes128EcbDecrypt(data: ByteArrayLike, key: ByteArrayLike): number[];
    /** CBC-encrypts the whole 16-byte blocks of `data` chained from `iv`; as many numbers as `data` has (a partial tail is 0). */
    aes128CbcEncrypt(data: ByteArrayLike, key: ByteArrayLike, iv: ByteArrayLike): number[];
    /** CBC-decrypts the whole 16-byte blocks of `data` chained from `iv`; as many numbers as `data` has (a partial tail is 0). */
    aes128CbcDecrypt(data: ByteArrayLike, key: ByteArrayLike, iv: ByteArrayLike): number[];

    // ---- RSA decryption (stand-in: PEM private key, PKCS#1 v1.5 padding) ----

    /** Decrypts Base64 ciphertext with the private key text; the plaintext, or null on failure. */
    stringRsaDecrypt(ciphertext: string, key: string): ArrayBuffer | null;
    /** Decrypts raw ciphertext bytes with the private key text; the plaintext, or null on failure. */
    arrayBufferRsaDecrypt(ciphertext: BinaryLike, key: string): ArrayBuffer | null;
  }

  /**
   * The module's one export: `new commonClass()` makes an instance; calling
   * it without `new` throws a TypeError.
   *
   * It is a constructor without a `prototype` property (the instances'
   * methods live on a prototype it does not expose), so
   * `x instanceof commonClass` and `class X extends commonClass {}` throw at
   * run time. The two members below make tsc refuse both: the inherited
   * `Symbol.hasInstance` can be given no value (TS2860), and a subclass's
   * `prototype` does not fit `undefined` (TS2417).
   */
  export interface CommonClassConstructor {
    new (): CommonClass;
    readonly prototype?: undefined;
    [Symbol.hasInstance](value: never): never;
  }

  export const commonClass: CommonClassConstructor;
}
