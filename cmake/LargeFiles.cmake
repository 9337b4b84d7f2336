# 64-bit file offsets on every target, and 64-bit time_t where the C library
# offers it, for everything the project compiles: the module, the AES
# library, the stand-in, the fake, the tests and the engine with its qjs
# (cmake/QuickJS.cmake passes COMMONCLASS_LARGE_FILE_FLAGS to the engine's own
# build). On 32-bit targets without them open() and fstat() refuse files of
# 2 GiB and more (EOVERFLOW) and time_t ends in 2038; on 64-bit targets they
# change nothing.
#
# No interface the project does not build itself carries off_t or time_t:
# the device header, the engine's headers and the AES header pass neither,
# and the parts of OpenSSL, GoogleTest and Google Benchmark in use take no
# struct stat, off_t or time_t.
#
# glibc 2.34 and later make time_t 64-bit with _TIME_BITS=64 (which needs
# _FILE_OFFSET_BITS=64); older glibc ignores it, and musl's time_t is 64-bit
# anyway. Decided by what the target's headers give, not by a version.
include(CheckCSourceCompiles)

set(_cc_sizes_source "
#include <sys/types.h>
#include <time.h>
typedef char off_t_is_64_bits[sizeof(off_t) == 8 ? 1 : -1];
typedef char time_t_is_64_bits[sizeof(time_t) == 8 || !CHECK_TIME ? 1 : -1];
int main(void) { return 0; }
")
set(CMAKE_REQUIRED_QUIET ON)
set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -DCHECK_TIME=0)
check_c_source_compiles("${_cc_sizes_source}" COMMONCLASS_HAVE_64BIT_OFF_T)
set(CMAKE_REQUIRED_DEFINITIONS -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -DCHECK_TIME=1)
check_c_source_compiles("${_cc_sizes_source}" COMMONCLASS_HAVE_64BIT_TIME_T)
unset(CMAKE_REQUIRED_DEFINITIONS)
unset(CMAKE_REQUIRED_QUIET)

if(NOT COMMONCLASS_HAVE_64BIT_OFF_T)
  message(FATAL_ERROR "The target's C library gives no 64-bit off_t with _FILE_OFFSET_BITS=64: "
                      "the module could not open files of 2 GiB and more")
endif()
set(COMMONCLASS_LARGE_FILE_DEFINITIONS _FILE_OFFSET_BITS=64)
if(COMMONCLASS_HAVE_64BIT_TIME_T)
  list(APPEND COMMONCLASS_LARGE_FILE_DEFINITIONS _TIME_BITS=64)
  set(COMMONCLASS_TIME64 ON)
  set(_cc_time_note "64-bit time_t")
else()
  set(COMMONCLASS_TIME64 OFF)
  set(_cc_time_note "32-bit time_t: the C library offers no _TIME_BITS=64")
endif()
add_compile_definitions(${COMMONCLASS_LARGE_FILE_DEFINITIONS})
list(TRANSFORM COMMONCLASS_LARGE_FILE_DEFINITIONS PREPEND "-D" OUTPUT_VARIABLE _cc_large_file_flags)
list(JOIN _cc_large_file_flags " " COMMONCLASS_LARGE_FILE_FLAGS)
message(STATUS "64-bit file offsets, ${_cc_time_note} (${COMMONCLASS_LARGE_FILE_FLAGS})")
