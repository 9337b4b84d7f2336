#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/methods, corpus/aes).

The methods seeds are small programs in the input layout of methods_fuzz
(see README.md): together they call every method, build every value kind and
every factory, give the fake device each of its hostile behaviours, and pass
views over resizable and transferred buffers (each view kind, length-tracking
and fixed, out of bounds and back) to the methods that read bytes. The
AES seeds are keys and messages of the lengths around block boundaries, with
valid, damaged and absent padding. Run from anywhere; it replaces the files it
writes and leaves others alone.

  make_corpus.py           writes the seeds into corpus/
  make_corpus.py --check   writes nothing; fails when a seed it would write is
                           missing from corpus/ or differs (the corpus is stale),
                           or corpus/ holds a file it does not write
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))


def module_methods():
    """The methods of src/methods/methods.def, in its order: for each its
    name and the kinds of the arguments it converts (one letter each)."""
    path = os.path.join(TOP, "src", "methods", "methods.def")
    rows = [line for line in open(path, encoding="utf-8") if line.startswith("CC_METHOD(")]
    methods = [re.match(r'CC_METHOD\((\w+),[^"]*"([SIBA]*)"', row) for row in rows]
    if not methods or None in methods:
        sys.exit(f"make_corpus.py: cannot read the methods of {path}")
    return [(m.group(1), m.group(2)) for m in methods]


def method_id(name):
    """A method's id in the input: the 32-bit FNV-1a hash of its name,
    xor-folded to 16 bits (method_list::id_of, tests/support/method_list.hpp).
    It stays when methods are added or reordered, so that a seed calls the
    same methods until its own are changed."""
    h = 0x811C9DC5
    for byte in name.encode():
        h = ((h ^ byte) * 0x01000193) & 0xFFFFFFFF
    return (h >> 16) ^ (h & 0xFFFF)


METHODS = [name for name, _ in module_methods()]
ARGS = dict(module_methods())
ID = {name: method_id(name) for name in METHODS}
if len(set(ID.values())) != len(ID):
    sys.exit("make_corpus.py: two methods share an id; the fuzz input cannot tell them apart")

# Value kinds (values.cpp, enum Kind).
UNDEFINED, NULL, BOOL, INT32, NUMBER, DOUBLE, STRING, UTF16, ARRAY, HOLEY, ARRAY_LIKE, \
    ARRAY_BUFFER, DETACHED, SHARED, BIGINT, FACTORY = range(16)

# Indexes into kNumbers.
N_ZERO, N_NEG_ZERO, N_NAN, N_INF = 0, 1, 2, 3
N_16, N_17, N_4096, N_4097 = 9, 10, 19, 20
N_2_31, N_2_32_MINUS_1, N_1E9, N_16M, N_64M_PLUS_1, N_MINUS_1 = 24, 27, 31, 32, 34, 6

# Device flags (script_device).
ACTIVE, WRITE, FROM_TEXT, NULL_BUFFERS, OUT_ON_FAILURE, NO_TRAILING_ZERO, KEEP_NULS, NO_NUL = \
    1, 2, 4, 8, 16, 32, 64, 128
# Answer selectors: kAnswers index, or relative to the size given or to the
# allocation of the buffer handed out.
A_ZERO, A_MINUS_1, A_16, A_1024, A_1025, A_INT_MAX, A_INT_MIN = 0, 1, 4, 9, 10, 13, 14
A_GIVEN, A_GIVEN_PLUS_1, A_NEW_LEN, A_HELD, A_HELD_PLUS_1 = 0xF0, 0xF1, 0xF3, 0xF4, 0xF5
# New-buffer length selectors (kNewLengths index; 14 = the device text's size).
L_0, L_16, L_17, L_1024, L_TEXT = 0, 4, 5, 10, 14

# Factories over resizable buffers (kFactories, from index 60; see kHelpers).
F_RESIZABLE, F_RESIZED, F_VIEW, F_SHARED_VIEW, F_SUBARRAY, F_RESIZE_ON_CONVERT, \
    F_SHRINK_ON_ELEMENT, F_RESIZE_ON_LENGTH, F_TRANSFER_ON_TOSTRING, F_TRANSFERRED_VIEW, \
    F_TRANSFER_RESULT, F_FIXED_LENGTH, F_IMMUTABLE, F_GROWABLE_SHARED = range(60, 74)
# Keys that arm the built-ins methods_fuzz replaces before the import: a DataView,
# a fixed-length Uint8Array shorter than its buffer, a view of a detached buffer.
F_ARMED_VIEW, F_ARMED_FIXED, F_ARMED_DETACHED = range(74, 77)
F_AB_VIEW = 26  # new Uint8Array(__ab)
# Factories calling a method back from a conversion (__call(a, ...)), and the
# method each seed of factories has them call.
REENTERED = {36: "getTotalmem", 37: "getFreemem", 38: "getTotaldisk"}
# What an armed hook does (__arm's parameter): detach __ab, resize or
# transfer the input's resizable buffer (to __sizes[n] bytes: ARM_RESIZE | n << 2);
# and how many hook calls pass first (ARM_SKIP * n).
ARM_DETACH, ARM_RESIZE, ARM_TRANSFER, ARM_SKIP = 0, 1, 2, 32
# __view's first parameter: bits 0-2 the view's constructor (__views), 3 a
# fixed 16 bytes (else length-tracking), 4 from byte 0 (else 8). Its second:
# bits 0-2 the size the 32-byte buffer is resized to (__sizes), 3 back to 32.
VIEWS = ["Uint8Array", "Int8Array", "Uint8ClampedArray", "Uint16Array", "Int32Array",
         "Float64Array", "BigInt64Array", "DataView"]
V_FIXED, V_FROM_0 = 8, 16
S_0, S_4, S_8, S_12, S_24, S_32, S_48, S_64 = range(8)
S_BACK = 8


def factory_count():
    src = open(os.path.join(HERE, "values.cpp"), encoding="utf-8").read()
    block = src[src.index("kFactories[] = R\"JS(["):src.index("])JS\"")]
    return len(re.findall(r"^  \(a, b\) =>", block, re.M))


# ---- Values ----

def v(kind, *parts):
    return bytes([kind]) + b"".join(parts)


def u8(n):
    return bytes([n & 0xFF])


def undefined():
    return v(UNDEFINED)


def null():
    return v(NULL)


def boolean(b):
    return v(BOOL, u8(1 if b else 0))


def int32(n):
    return v(INT32, struct.pack("<i", n))


def number(i):
    return v(NUMBER, u8(i))


def double(d):
    return v(DOUBLE, struct.pack("<d", d))


def string(b):
    b = b if isinstance(b, bytes) else b.encode()
    return v(STRING, u8(len(b)), b)


def utf16(units):
    return v(UTF16, u8(len(units)), b"".join(struct.pack("<H", u) for u in units))


def array(*elems):
    return v(ARRAY, u8(len(elems)), *elems)


def holey(length, *pairs):
    return v(HOLEY, u8(length), u8(len(pairs)), *(u8(i) + val for i, val in pairs))


def array_like(number_index, *pairs, length_value=None):
    head = u8(0x80) + length_value if length_value is not None else u8(number_index)
    return v(ARRAY_LIKE, head, u8(len(pairs)), *(u8(i) + val for i, val in pairs))


def array_buffer(b):
    return v(ARRAY_BUFFER, u8(len(b)), b)


def detached(n):
    return v(DETACHED, u8(n), bytes(n))


def shared():
    return v(SHARED)


def bigint(n):
    return v(BIGINT, struct.pack("<q", n))


def factory(i, a=None, b=None):
    return v(FACTORY, u8(i), a if a is not None else int32(3), b if b is not None else string("b"))


# ---- Calls and programs ----

def device(flags=0, answer=A_ZERO, length=L_0, fill=0):
    return bytes([flags, answer, length, fill])


def call(method, args, dev=None, this=None):
    shape = len(args) | (8 if this is not None else 0)
    out = struct.pack("<H", ID[method]) + (dev or device()) + u8(shape)
    if this is not None:
        out += this
    return out + b"".join(args)


def program(calls, ab=b"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11",
            text=b"deadbeef"):
    return u8(len(ab)) + ab + u8(len(text)) + text + b"".join(calls)


KEY = array_buffer(bytes(range(16)))
BYTES = array(int32(1), int32(2), int32(300), int32(-1), string("7"))
HOSTILE = device(ACTIVE | WRITE | FROM_TEXT, A_GIVEN, L_TEXT, 0x41)


# Plausible arguments by kind (the method list's letters): the n-th argument
# of a kind takes the n-th value of its list, or the list's last.
BY_KIND = {
    "S": [string("message"), string("key")],
    "I": [int32(16)],
    "B": [BYTES],
    "A": [array_buffer(b"message"), KEY],
}

# The methods that need particular values.
NATURAL = {
    # Paths; base64_2binfile's is replaced by the fuzzer's own file.
    "getTotaldisk": [string("/data")], "getFreedisk": [string("/")],
    "md5HashFile": [string("/etc/hostname")],
    "hmacMd5HashFile": [string("/etc/hostname"), BYTES],
    "base64_2binfile": [undefined(), string("AAEC")],
    "binfile_2base64": [string("/etc/hostname")],
    # Commands, and the delay of a reboot.
    "system": [string("echo hi")], "systemBrief": [string("true")],
    "systemWithRes": [string("uname"), number(N_16)], "systemBlocked": [string("cat")],
    "asyncReboot": [int32(5)],
    # Buffer sizes of the identifiers, texts with their lengths, Base64 text,
    # whole blocks to decipher.
    "getCpuid": [number(N_17)], "getUuid": [int32(37)], "getUuid2mac": [int32(18)],
    "base64Encode": [string("hello\x00world"), int32(11)],
    "base64Decode": [string("aGVsbG8="), int32(8)],
    "stringRsaDecrypt": [string("AAEC"), string("-----BEGIN PRIVATE KEY-----")],
    "aes128Pkcs7PaddingDecode": [array_buffer(bytes(32)), KEY],
    # Byte arrays of other shapes than BYTES: holes, array-likes, short keys.
    "aes128EcbEncrypt": [BYTES, array(int32(9))],
    "aes128EcbDecrypt": [holey(20, (0, int32(5))), array()],
    "aes128CbcEncrypt": [holey(33, (1, int32(1)), (32, int32(2))), BYTES, BYTES],
    "aes128CbcDecrypt": [array_like(N_17, (0, int32(1))), BYTES, array()],
    # A short text, and bytes that are no text.
    "crc32": [string("x")],
    "arrayBufferRsaDecrypt": [array_buffer(b"\x00\xff\x10"), string("key")],
}


def natural_args(name):
    """Plausible arguments for a method: its own in NATURAL, else by kind."""
    if name in NATURAL:
        return NATURAL[name]
    seen = {}
    args = []
    for kind in ARGS[name]:
        values = BY_KIND[kind]
        args.append(values[min(seen.get(kind, 0), len(values) - 1)])
        seen[kind] = seen.get(kind, 0) + 1
    return args


def methods_seeds(n_factories):
    seeds = {}
    # Every method with plausible arguments: once against the fake's
    # defaults, once against a device that writes and answers the size given.
    for name in METHODS:
        seeds[f"method-{name}"] = program([
            call(name, natural_args(name)),
            call(name, natural_args(name), HOSTILE),
        ])
    # Hostile device behaviours on the methods that take buffers from it.
    behaviours = {
        "fail-out-pointer": device(ACTIVE | WRITE | OUT_ON_FAILURE, A_MINUS_1, L_17, 0x7A),
        "null-buffers": device(ACTIVE | NULL_BUFFERS | OUT_ON_FAILURE, A_INT_MAX, L_1024, 0),
        "huge-count": device(ACTIVE | WRITE, A_INT_MAX, L_16, 0xFF),
        "negative-count": device(ACTIVE | WRITE, A_INT_MIN, L_16, 0x80),
        "count-past-buffer": device(ACTIVE | WRITE | FROM_TEXT, A_1025, L_1024, 0),
        "no-trailing-zero": device(ACTIVE | WRITE | NO_TRAILING_ZERO | KEEP_NULS, A_NEW_LEN, L_TEXT, 0),
        "size-plus-one": device(ACTIVE | WRITE, A_GIVEN_PLUS_1, L_0, 0x30),
        "held": device(ACTIVE | WRITE | FROM_TEXT, A_HELD, L_TEXT, 0),
        "held-plus-one": device(ACTIVE | FROM_TEXT, A_HELD_PLUS_1, L_17, 0x41),
        "texts-without-nul": device(ACTIVE | NO_NUL | NO_TRAILING_ZERO, A_NEW_LEN, L_16, 0x42),
    }
    buffer_methods = ["getCpuid", "getUuid", "getUuid2mac", "base64Encode", "base64Decode",
                      "binfile_2base64", "stringRsaDecrypt", "arrayBufferRsaDecrypt",
                      "hmacMd5Hash", "md5HashFile", "hmacMd5HashFile", "systemWithRes"]
    for label, dev in behaviours.items():
        seeds[f"device-{label}"] = program(
            [call(m, natural_args(m), dev) for m in buffer_methods[:8]] , text=b"\x00text\x00with nul")
        seeds[f"device-{label}-2"] = program(
            [call(m, natural_args(m), dev) for m in buffer_methods[8:]] +
            [call("base64_2binfile", natural_args("base64_2binfile"), dev)])
    # base64_2binfile creating the file, then replacing it with a longer and
    # a shorter content, then failing to decode (the file must stay).
    seeds["binfile-replace"] = program([
        call("base64_2binfile", natural_args("base64_2binfile"), device(ACTIVE | WRITE, A_16, L_16, 0x41)),
        call("base64_2binfile", natural_args("base64_2binfile"), device(ACTIVE | WRITE, A_1024, L_1024, 0x42)),
        call("base64_2binfile", natural_args("base64_2binfile"), device(ACTIVE | WRITE, A_16, L_17, 0x43)),
        call("base64_2binfile", natural_args("base64_2binfile"), device(ACTIVE | NULL_BUFFERS, A_MINUS_1)),
    ])
    # Paths and commands with a NUL, against a device that would answer: the
    # methods refuse them without asking it (the name without the NUL last).
    nul = b"/etc/hostname\x00.txt"
    seeds["binfile-path-with-nul"] = program([
        call("binfile_2base64", [string(nul)], HOSTILE),
        call("binfile_2base64", [string(nul)], device(ACTIVE | OUT_ON_FAILURE, A_MINUS_1)),
        call("binfile_2base64", [string(b"/etc/hostname")], HOSTILE),
    ])
    seeds["names-with-nul"] = program([
        call("getTotaldisk", [string(nul)], HOSTILE), call("getFreedisk", [string(nul)], HOSTILE),
        call("system", [string(b"true\x00; reboot")], HOSTILE),
        call("systemBrief", [string(b"true\x00; reboot")], HOSTILE),
        call("systemBlocked", [string(b"true\x00; reboot")], HOSTILE),
        call("systemWithRes", [string(b"echo\x00; reboot"), int32(64)], HOSTILE),
        call("md5HashFile", [string(nul)], HOSTILE),
        call("hmacMd5HashFile", [string(nul), BYTES], HOSTILE),
    ])
    # Every value kind, as the arguments of a string, an integer, a byte-array
    # and an ArrayBuffer method.
    kinds = {
        "undefined": undefined(), "null": null(), "bool": boolean(True),
        "int32": int32(-1), "double": double(-0.0), "string-nul": string(b"a\x00b\xff\xc3"),
        "utf16-surrogates": utf16([0xD800, 0x41, 0xDC00, 0, 0xDFFF]),
        "array-nested": array(array(int32(1)), string("9"), bigint(5)),
        "holey": holey(40, (3, int32(3)), (39, number(N_NAN))),
        "arraylike-2^31": array_like(N_2_31, (0, int32(1))),
        "arraylike-2^32-1": array_like(N_2_32_MINUS_1),
        "arraylike-minus-1": array_like(N_MINUS_1),
        "arraylike-1e9": array_like(N_1E9),
        "arraylike-64MiB+1": array_like(N_64M_PLUS_1),
        "arraylike-length-object": array_like(0, (0, int32(7)), length_value=factory(15, int32(2))),
        "arraybuffer": array_buffer(bytes(range(33))), "detached": detached(16),
        "shared": shared(), "bigint": bigint(-(1 << 63)),
    }
    for label, val in kinds.items():
        seeds[f"kind-{label}"] = program([
            call("crc32", [val]), call("getCpuid", [val]), call("md5Hash", [val]),
            call("aes128Pkcs7PaddingDecode", [val, val], HOSTILE),
            call("arrayBufferRsaDecrypt", [val, val], HOSTILE),
            call("aes128CbcEncrypt", [val, val, val], HOSTILE),
        ])
    for label, idx in {"nan": N_NAN, "inf": N_INF, "neg-zero": N_NEG_ZERO, "2^31": N_2_31,
                       "16MiB": N_16M, "4097": N_4097}.items():
        seeds[f"number-{label}"] = program([
            call("getCpuid", [number(idx)]), call("getUuid", [number(idx)]),
            call("systemWithRes", [string("x"), number(idx)], HOSTILE),
            call("base64Encode", [string("abc"), number(idx)], HOSTILE),
            call("asyncReboot", [number(idx)]),
        ])
    # Every factory, four to a file, through conversions of each kind.
    for start in range(0, n_factories, 4):
        calls = []
        for i in range(start, min(start + 4, n_factories)):
            a = int32(ID[REENTERED[i]]) if i in REENTERED else int32(i % 7)
            val = factory(i, a, string("s"))
            method = ["md5Hash", "crc32", "aes128Pkcs7PaddingEncode", "hmacMd5HashFile"][i % 4]
            calls.append(call(method, [val, val], HOSTILE))
        seeds[f"factories-{start:02d}"] = program(calls)
    # Conversions that throw, in every argument position that converts.
    throwing = [factory(11), factory(12), factory(17, string("sym")), factory(3)]
    seeds["throwing-conversions"] = program([
        call("base64_2binfile", [undefined(), throwing[0]], HOSTILE),
        call("base64Encode", [string("x"), throwing[1]], HOSTILE),
        call("hmacMd5Hash", [string("m"), throwing[2]], HOSTILE),
        call("hmacMd5HashFile", [string("p"), throwing[3]], HOSTILE),
        call("arrayBufferRsaDecrypt", [shared(), throwing[0]], HOSTILE),
        call("systemWithRes", [string("x"), throwing[1]], HOSTILE),
    ])
    # Views over resized buffers, one file per view constructor, given to the
    # ArrayBuffer methods (the decoder deciphers in place) and a byte-array
    # method: length-tracking and fixed, out of bounds, shrunk within bounds,
    # out and back, grown.
    for k, view in enumerate(VIEWS):
        def over(a, b):
            return factory(F_VIEW, int32(a), int32(b))
        seeds[f"resizable-{view}"] = program([
            call("aes128Pkcs7PaddingEncode", [over(k, S_0), KEY]),
            call("aes128Pkcs7PaddingEncode", [over(k, S_12), KEY]),
            call("aes128Pkcs7PaddingEncode", [over(k, S_64), KEY]),
            call("aes128Pkcs7PaddingEncode", [over(k | V_FIXED, S_12 | S_BACK), KEY]),
            call("aes128Pkcs7PaddingDecode", [over(k | V_FROM_0, S_24), KEY]),
            call("arrayBufferRsaDecrypt", [over(k | V_FIXED, S_12), string("key")], HOSTILE),
            call("arrayBufferRsaDecrypt", [over(k, S_48), string("key")], HOSTILE),
            call("md5Hash", [over(k, S_64)], HOSTILE),
        ])
    # The input's resizable buffer resized or transferred while the module
    # converts another argument of the same call (keys of 16 elements, so
    # that the methods go on to use the data).
    shared_view = factory(F_SHARED_VIEW, int32(0), int32(S_32))
    seeds["resizable-during-conversion"] = program([
        call("aes128Pkcs7PaddingDecode",
             [shared_view, factory(F_SHRINK_ON_ELEMENT, int32(1), int32(2))]),
        call("aes128Pkcs7PaddingDecode",
             [factory(F_SHARED_VIEW, int32(V_FIXED | 7), int32(S_32)),
              factory(F_RESIZE_ON_LENGTH, int32(16), int32(S_12))]),
        call("aes128Pkcs7PaddingEncode",
             [shared_view, factory(F_RESIZE_ON_LENGTH, int32(16), int32(S_64))]),
        call("arrayBufferRsaDecrypt",
             [shared_view, factory(F_RESIZE_ON_CONVERT, int32(1), int32(S_0))], HOSTILE),
        call("arrayBufferRsaDecrypt",
             [factory(F_SHARED_VIEW, int32(7), int32(S_32)),
              factory(F_TRANSFER_ON_TOSTRING, int32(1), string("k"))], HOSTILE),
        call("aes128CbcDecrypt",
             [shared_view, array(factory(F_RESIZE_ON_CONVERT, int32(3), int32(S_4))), KEY],
             HOSTILE),
        call("hmacMd5HashFile", [string("/p"), factory(F_RESIZE_ON_LENGTH, int32(4), int32(S_8))],
             HOSTILE),
    ], ab=bytes(range(40)))
    # Buffers a transfer() detached (views over them, too) or made, fixed-
    # length copies, immutable buffers and growable SharedArrayBuffers.
    seeds["transferred"] = program([
        call("aes128Pkcs7PaddingEncode", [factory(F_TRANSFERRED_VIEW, int32(32), int32(0)), KEY]),
        call("md5Hash", [factory(F_TRANSFERRED_VIEW, int32(64), int32(3))], HOSTILE),
        call("md5Hash", [factory(F_TRANSFERRED_VIEW, int32(64), int32(3 | 8))], HOSTILE),
        call("aes128Pkcs7PaddingDecode", [factory(F_TRANSFER_RESULT, int32(S_48), int32(0)), KEY]),
        call("crc32", [factory(F_FIXED_LENGTH, int32(17), int32(0))]),
        call("aes128Pkcs7PaddingDecode", [factory(F_IMMUTABLE, int32(1), int32(0)), KEY]),
        call("aes128Pkcs7PaddingDecode", [factory(F_IMMUTABLE, int32(0), int32(0)), KEY]),
        call("arrayBufferRsaDecrypt", [factory(F_GROWABLE_SHARED, int32(1), int32(0x30)),
                                       string("key")], HOSTILE),
    ])
    seeds["resizable-buffers"] = program([
        call("aes128Pkcs7PaddingEncode",
             [factory(F_RESIZABLE, int32(17), int32(40)), factory(F_RESIZED, int32(0), int32(S_4))]),
        call("aes128Pkcs7PaddingDecode",
             [factory(F_RESIZED, int32(0), int32(S_48)), factory(F_RESIZABLE, int32(16), int32(0))]),
        call("md5Hash", [factory(F_SUBARRAY, int32(5), int32(S_12))], HOSTILE),
        call("calculateBcc", [factory(F_VIEW, int32(3 | V_FROM_0 | V_FIXED), int32(S_8))], HOSTILE),
        call("aes128CbcEncrypt", [factory(F_VIEW, int32(5), int32(S_12)),
                                  factory(F_VIEW, int32(7 | V_FIXED), int32(S_48)), KEY], HOSTILE),
        call("aes128EcbEncrypt", [factory(F_SUBARRAY, int32(9), int32(S_4)),
                                  factory(F_RESIZED, int32(0), int32(S_64))], HOSTILE),
    ])
    # Accessors replaced before the import, armed by the key to free or
    # shrink the data argument's buffer while the module measures the key.
    shared_view = factory(F_SHARED_VIEW, int32(V_FROM_0), int32(S_32))
    seeds["replaced-before-import"] = program([
        # A DataView key: where the engine cannot tell DataViews, the module
        # asks ArrayBuffer.isView first, while it resolves the key.
        call("aes128Pkcs7PaddingDecode",
             [factory(F_AB_VIEW), factory(F_ARMED_VIEW, int32(ARM_DETACH | ARM_SKIP), int32(0))]),
        call("aes128Pkcs7PaddingEncode",
             [factory(F_AB_VIEW), factory(F_ARMED_FIXED, int32(ARM_DETACH), int32(0))]),
        call("aes128Pkcs7PaddingEncode",
             [shared_view, factory(F_ARMED_FIXED, int32(ARM_RESIZE | S_0 << 2), int32(0))]),
        call("aes128Pkcs7PaddingDecode",
             [shared_view, factory(F_ARMED_VIEW, int32(ARM_TRANSFER | S_4 << 2), int32(3))]),
        # Where the engine measures a length-tracking view through its
        # accessor, the data argument's call comes first.
        call("aes128Pkcs7PaddingEncode",
             [shared_view,
              factory(F_ARMED_FIXED, int32(ARM_TRANSFER | S_4 << 2 | ARM_SKIP), int32(0))]),
        # The engine's TypeError for a detached key, and Error.prepareStackTrace.
        call("aes128Pkcs7PaddingDecode",
             [shared_view, factory(F_ARMED_DETACHED, int32(ARM_TRANSFER | S_0 << 2), int32(7))]),
        call("arrayBufferRsaDecrypt",
             [factory(F_ARMED_VIEW, int32(ARM_RESIZE | S_4 << 2), int32(1)), string("key")],
             HOSTILE),
        call("md5Hash", [factory(F_ARMED_FIXED, int32(ARM_TRANSFER | S_8 << 2), int32(2))], HOSTILE),
    ], ab=bytes(range(255)))
    # A fuzzed `this`, too many and too few arguments.
    seeds["this-and-arity"] = program([
        call("getUptime", [], this=factory(1)),
        call("aes128CbcDecrypt", [BYTES, BYTES, BYTES, BYTES]),
        call("hmacMd5Hash", []),
        call("base64_2binfile", []),
    ])
    return seeds


def aes_seeds():
    key = bytes(range(16))
    seeds = {}
    for n in (0, 1, 15, 16, 17, 31, 32, 33, 48, 64, 100):
        seeds[f"len-{n:03d}"] = key + b"\x00" + bytes((7 * i + 3) & 0xFF for i in range(n))
    for p in (1, 8, 16):
        msg = bytes(32 - p) + bytes([p]) * p
        seeds[f"valid-pad-{p:02d}"] = key + bytes([p]) + msg
        seeds[f"damaged-pad-{p:02d}"] = key + bytes([0x80 | p]) + msg
    seeds["pad-zero"] = key + b"\x00" + bytes(32)
    seeds["pad-17"] = key + b"\x11" + bytes(15) + b"\x11" * 17
    seeds["short-key"] = b"\x01\x02\x03"
    return seeds


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def stale(directory, seeds):
    """The seeds missing from directory or holding other bytes there, and
    the files there that are no seed of this script (a raw input would not
    follow changes of the input layout or the factories)."""
    out = []
    for name, data in seeds.items():
        path = os.path.join(directory, name)
        if not os.path.isfile(path):
            out.append(f"{path}: missing")
        elif open(path, "rb").read() != data:
            out.append(f"{path}: differs")
    for name in sorted(set(os.listdir(directory)) - set(seeds)):
        out.append(f"{os.path.join(directory, name)}: not written by make_corpus.py")
    return out


if __name__ == "__main__":
    unknown = sorted(set(NATURAL) - set(METHODS))
    if unknown:
        sys.exit(f"make_corpus.py: arguments for {', '.join(unknown)}, which the method list lacks")
    corpora = {os.path.join(HERE, "corpus", "methods"): methods_seeds(factory_count()),
               os.path.join(HERE, "corpus", "aes"): aes_seeds()}
    if sys.argv[1:] == ["--check"]:
        problems = [p for d, seeds in corpora.items() for p in stale(d, seeds)]
        for p in problems:
            print(p)
        if problems:
            sys.exit("the seed corpus is stale: run tests/fuzz/make_corpus.py")
        print(f"seed corpus up to date ({sum(len(s) for s in corpora.values())} seeds)")
    elif sys.argv[1:]:
        sys.exit(__doc__)
    else:
        for d, seeds in corpora.items():
            write(d, seeds)
