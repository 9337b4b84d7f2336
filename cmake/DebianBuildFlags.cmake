# COMMONCLASS_DEBIAN_BUILDFLAGS: compile and link with the flags Debian
# builds its packages with, as dpkg-buildflags gives them for the target's
# Debian architecture with every hardening feature on (stack protector,
# _FORTIFY_SOURCE, format checks, RELRO and BIND_NOW). They go after the
# build type's flags, to everything the project compiles and links, and to
# the engine and its qjs (cmake/QuickJS.cmake reads
# COMMONCLASS_DEBIAN_CFLAGS and COMMONCLASS_DEBIAN_LDFLAGS). Device builds
# leave it off and pass their own flags.
set(COMMONCLASS_DEBIAN_CFLAGS "")
set(COMMONCLASS_DEBIAN_LDFLAGS "")
if(NOT COMMONCLASS_DEBIAN_BUILDFLAGS)
  return()
endif()
if(COMMONCLASS_SANITIZE OR COMMONCLASS_TSAN)
  message(FATAL_ERROR "COMMONCLASS_DEBIAN_BUILDFLAGS does not combine with the sanitizers "
                      "(_FORTIFY_SOURCE's checked calls hide what they would see): turn one off")
endif()
find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags)
find_program(DPKG_ARCHITECTURE_EXECUTABLE dpkg-architecture)
mark_as_advanced(DPKG_BUILDFLAGS_EXECUTABLE DPKG_ARCHITECTURE_EXECUTABLE)
if(NOT DPKG_BUILDFLAGS_EXECUTABLE OR NOT DPKG_ARCHITECTURE_EXECUTABLE)
  message(FATAL_ERROR "COMMONCLASS_DEBIAN_BUILDFLAGS is on, and dpkg-buildflags or dpkg-architecture "
                      "is missing (Debian package dpkg-dev): install it, or configure with "
                      "-DCOMMONCLASS_DEBIAN_BUILDFLAGS=OFF")
endif()

# The target's Debian architecture, from the compiler's triple: a cross
# build's flags are those of its target (arm64's differ from amd64's on
# newer releases).
execute_process(COMMAND ${CMAKE_C_COMPILER} -dumpmachine
  OUTPUT_VARIABLE _cc_triple OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _cc_rc)
if(_cc_rc EQUAL 0)
  execute_process(COMMAND ${DPKG_ARCHITECTURE_EXECUTABLE} -t${_cc_triple} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE _cc_deb_host_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _cc_rc)
endif()
if(NOT _cc_rc EQUAL 0 OR _cc_deb_host_arch STREQUAL "")
  message(FATAL_ERROR "COMMONCLASS_DEBIAN_BUILDFLAGS: no Debian architecture for the compiler's target "
                      "\"${_cc_triple}\" (dpkg-architecture -t${_cc_triple})")
endif()

# Run from the source folder: the -ffile-prefix-map among the flags then
# maps it to ".", so that the binaries do not name where they were built.
set(_cc_flags_env DEB_HOST_ARCH=${_cc_deb_host_arch} DEB_BUILD_MAINT_OPTIONS=hardening=+all)
foreach(_cc_var CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${_cc_flags_env} ${DPKG_BUILDFLAGS_EXECUTABLE} --get ${_cc_var}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE _cc_${_cc_var} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _cc_rc)
  if(NOT _cc_rc EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${_cc_var} failed (${_cc_rc})")
  endif()
endforeach()
set(COMMONCLASS_DEBIAN_CFLAGS "${_cc_CPPFLAGS} ${_cc_CFLAGS}")
set(COMMONCLASS_DEBIAN_LDFLAGS "${_cc_LDFLAGS}")
string(APPEND CMAKE_C_FLAGS " ${COMMONCLASS_DEBIAN_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${_cc_CPPFLAGS} ${_cc_CXXFLAGS}")
foreach(_cc_kind EXE SHARED)
  string(APPEND CMAKE_${_cc_kind}_LINKER_FLAGS " ${COMMONCLASS_DEBIAN_LDFLAGS}")
endforeach()
# Loadable modules, commonClass.so above all, without BIND_NOW: the engine's
# functions are resolved from the host that loads the module, and a native
# caller that loads it outside one for its AES routines (RTLD_LAZY) could not
# load it at all if they had to resolve at load time.
string(REGEX REPLACE "(-Wl,-z,now|-Wl,-znow)( |$)" "" _cc_module_ldflags "${COMMONCLASS_DEBIAN_LDFLAGS}")
string(APPEND CMAKE_MODULE_LINKER_FLAGS " ${_cc_module_ldflags}")
message(STATUS "Debian build flags for ${_cc_deb_host_arch}: ${_cc_CPPFLAGS} ${_cc_CXXFLAGS} ${_cc_LDFLAGS}")
