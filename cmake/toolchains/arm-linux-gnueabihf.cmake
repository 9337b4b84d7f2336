# Cross build for arm-linux-gnueabihf with Debian's cross compilers; tests run under
# qemu-arm from Debian's qemu-user. Target libraries (OpenSSL, GoogleTest,
# Google Benchmark) come from Debian multiarch packages (:armhf).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config must describe the target's libraries, not the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

find_program(COMMONCLASS_QEMU qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${COMMONCLASS_QEMU} -L /usr/arm-linux-gnueabihf)

# The engine's Makefile builds its host tools itself and the rest with this prefix.
set(QUICKJS_CROSS_PREFIX arm-linux-gnueabihf-)
