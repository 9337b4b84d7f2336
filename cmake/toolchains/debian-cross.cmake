# Shared part of the cross toolchain files: Debian's cross compilers for
# COMMONCLASS_TRIPLE, target libraries from Debian multiarch packages, and
# tests run under COMMONCLASS_QEMU from Debian's qemu-user when it is on PATH
# (only a build with tests needs it; the top CMakeLists.txt says so).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_LIBRARY_ARCHITECTURE ${COMMONCLASS_TRIPLE})

set(CMAKE_C_COMPILER ${COMMONCLASS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${COMMONCLASS_TRIPLE}-g++)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${COMMONCLASS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# pkg-config must describe the target's libraries, not the build machine's:
# those of Debian's multiarch packages for the target (where the
# commonclass-dev package of the target's architecture keeps its .pc files
# too), or, with a target root as CMAKE_SYSROOT, that root's, where
# /usr/lib/pkgconfig is the target's as well.
if(CMAKE_SYSROOT)
  set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_SYSROOT}/usr/lib/${COMMONCLASS_TRIPLE}/pkgconfig:${CMAKE_SYSROOT}/usr/lib/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "${CMAKE_SYSROOT}")
else()
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${COMMONCLASS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
endif()

# On PATH, as a shell finds it.
find_program(COMMONCLASS_QEMU_PATH ${COMMONCLASS_QEMU} NO_CMAKE_PATH NO_CMAKE_ENVIRONMENT_PATH
             NO_CMAKE_SYSTEM_PATH NO_CMAKE_INSTALL_PREFIX)
if(COMMONCLASS_QEMU_PATH)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${COMMONCLASS_QEMU_PATH} -L /usr/${COMMONCLASS_TRIPLE})
endif()

# The engine's Makefile builds its host tools itself and the rest with this prefix.
set(QUICKJS_CROSS_PREFIX ${COMMONCLASS_TRIPLE}-)
