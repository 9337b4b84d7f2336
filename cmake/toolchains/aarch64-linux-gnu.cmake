# Cross build for 64-bit ARM; target libraries from Debian's arm64 packages,
# tests under qemu-aarch64 (needed only for a build with tests).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(COMMONCLASS_TRIPLE aarch64-linux-gnu)
set(COMMONCLASS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
