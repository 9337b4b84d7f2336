# Cross build for aarch64-linux-gnu with Debian's cross compilers; tests run under
# qemu-aarch64 from Debian's qemu-user. Target libraries (OpenSSL, GoogleTest,
# Google Benchmark) come from Debian multiarch packages (:arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config must describe the target's libraries, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

find_program(COMMONCLASS_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${COMMONCLASS_QEMU} -L /usr/aarch64-linux-gnu)

# The engine's Makefile builds its host tools itself and the rest with this prefix.
set(QUICKJS_CROSS_PREFIX aarch64-linux-gnu-)
