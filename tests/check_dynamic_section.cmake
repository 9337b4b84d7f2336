# Checks that the module exports exactly its entry point, its class record and
# the AES routines, and needs only the C library (and its loader) and the
# device libraries.
set(expected_exports
  AES_Decrypt AES_Encrypt AES_Init AES_add_pkcs7Padding AES_delete_pkcs7Padding
  commonClass js_init_module ppppp)
set(allowed_needed libc.so.6 libm.so.6 libqelt-drv-soc.so libqelt-m-common.so)
# The C library's dynamic loader, in every dynamically linked process: on
# 32-bit ARM it holds the stack protector's guard (__stack_chk_guard).
set(allowed_loader "^ld-linux[-a-z0-9_]*\\.so\\.[0-9]+$")

include(${CMAKE_CURRENT_LIST_DIR}/nm_symbols.cmake)

nm_symbols(exports ${NM} ${MODULE} "[A-Za-z]" -D --defined-only)
list(SORT exports)
list(SORT expected_exports)
if(NOT exports STREQUAL expected_exports)
  message(FATAL_ERROR "exports are\n  ${exports}\nexpected\n  ${expected_exports}")
endif()

execute_process(COMMAND ${READELF} -d ${MODULE} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${MODULE}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]+\\]" needed "${dyn}")
foreach(entry ${needed})
  string(REGEX REPLACE "Shared library: \\[([^]]+)\\]" "\\1" lib "${entry}")
  list(FIND allowed_needed ${lib} at)
  if(at EQUAL -1 AND NOT lib MATCHES "${allowed_loader}")
    message(FATAL_ERROR "${MODULE} needs ${lib}; allowed: ${allowed_needed}")
  endif()
endforeach()
message(STATUS "exports: ${exports}")
message(STATUS "needs: ${needed}")
