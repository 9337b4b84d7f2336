# Cross build for 32-bit ARM (hard float); target libraries from Debian's
# armhf packages, tests under qemu-arm (needed only for a build with tests).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(COMMONCLASS_TRIPLE arm-linux-gnueabihf)
set(COMMONCLASS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
