# Install layout and packages.
#
# The default install (`cmake --install build --prefix P`, no component) is
# what a device image or a native caller needs, and nothing that could
# replace the device maker's own libraries:
#
#   <libdir>/qjs/commonClass.so              component "module": the module,
#   share/doc/commonclass/LICENSE              the project's licence and
#   share/doc/commonclass/QuickJS-LICENSE      QuickJS's (its header's code)
#   share/commonclass/selftest.mjs           component "selftest": the
#                                              device self-test, which an
#                                              image may leave out
#   include/commonclass/aes128.h             component "devel": headers for
#   include/commonclass/qelt_device.h          native callers, the AES engine
#   <libdir>/libcommonclass-aes128.a           as a static library, the CMake
#   <libdir>/cmake/commonclass/                package, the pkg-config files
#   <libdir>/pkgconfig/commonclass.pc          and the TypeScript
#   <libdir>/pkgconfig/commonclass-aes128.pc   declarations
#   share/commonclass/types/*.d.ts
#
# The host tools are installed only when asked for by component, and keep
# the stand-in out of <libdir>, so that they cannot overwrite the maker's
# libraries of the same names:
#
#   <libdir>/commonclass/host/libqelt-*.so   component "standin": the host
#   <libdir>/qjs/libqelt-*.so                  stand-in for PCs and emulators,
#   share/commonclass/scenario.schema.json     linked beside the module, its
#   share/commonclass/testing.mjs              scenario format, the scripts'
#   <libdir>/cmake/commonclass/commonclassHostTargets*.cmake   test helper
#   share/doc/commonclass/LICENSE              and CMake targets
#   bin/qjs                                  component "tools": the engine's
#   share/doc/commonclass/QuickJS-LICENSE      interpreter and its licence
#
# The module's RUNPATH is $ORIGIN alone: it finds the device libraries beside
# itself, then in the system's library path. On a device the maker's
# libraries are in the system's folders (or beside the module); in a host
# install the links in <libdir>/qjs/ lead to the stand-in.
#
# A device image takes `--component module` alone, or with `--component
# selftest` when it is to carry the self-test.
#
# The Debian packages (`cpack -G DEB`) have <libdir> = lib/<triplet>, the
# target's multiarch folder, whatever CMAKE_INSTALL_LIBDIR is (see "the
# library folder" below).
#
# CPack makes one archive per purpose (CPACK_ARCHIVE_COMPONENT_INSTALL, one
# per component group), stripped:
#   commonclass-<version>-<triple>-device.tar.gz      module + devel
#   commonclass-<version>-<triple>-selftest.tar.gz    selftest
#   commonclass-<version>-<triple>-host-tools.tar.gz  standin + tools
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where a host install keeps the stand-in (the module's folder,
# COMMONCLASS_MODULE_DIR, is set in the top CMakeLists.txt).
set(COMMONCLASS_HOST_LIBDIR "${CMAKE_INSTALL_LIBDIR}/commonclass/host")
set(COMMONCLASS_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/commonclass")

# ---- the library folder, chosen when the install runs
# Debian packages keep what goes in <libdir> in the multiarch folder
# lib/<triplet>, so that the packages of several architectures install side
# by side: `cpack -G DEB` asks for it with COMMONCLASS_INSTALL_LIBDIR in the
# environment (debian/cpack_config.cmake). Every other install uses
# CMAKE_INSTALL_LIBDIR, so that a device image keeps <prefix>/lib/qjs. The
# rules below install under ${_cc_libdir}, which the code here sets first;
# the CMake package, whose files know their depth below the prefix, is made
# once for each library folder (_cc_libdirs) and installed for the one used.
set(COMMONCLASS_MULTIARCH_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
if(CMAKE_LIBRARY_ARCHITECTURE AND NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(COMMONCLASS_MULTIARCH_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
endif()
set(_cc_libdirs "${CMAKE_INSTALL_LIBDIR}")
if(NOT COMMONCLASS_MULTIARCH_LIBDIR STREQUAL CMAKE_INSTALL_LIBDIR)
  list(APPEND _cc_libdirs "${COMMONCLASS_MULTIARCH_LIBDIR}")
endif()
set(_cc_libdir_code [=[
if(NOT DEFINED _cc_libdir)
  set(_cc_libdirs "@_cc_libdirs@")
  set(_cc_libdir "$ENV{COMMONCLASS_INSTALL_LIBDIR}")
  if(_cc_libdir STREQUAL "")
    set(_cc_libdir "@CMAKE_INSTALL_LIBDIR@")
  endif()
  list(FIND _cc_libdirs "${_cc_libdir}" _cc_libdir_index)
  if(_cc_libdir_index LESS 0)
    message(FATAL_ERROR "COMMONCLASS_INSTALL_LIBDIR=${_cc_libdir}: this build installs to ${_cc_libdirs}")
  endif()
endif()
# Installs component <part>-<index of the library folder>: what is made for each folder.
macro(_cc_install_for_libdir part)
  set(_cc_component "${CMAKE_INSTALL_COMPONENT}")
  set(_cc_local_only "${CMAKE_INSTALL_LOCAL_ONLY}")
  set(CMAKE_INSTALL_COMPONENT "${part}-${_cc_libdir_index}")
  set(CMAKE_INSTALL_LOCAL_ONLY ON)
  include("@CMAKE_CURRENT_BINARY_DIR@/cmake_install.cmake")
  set(CMAKE_INSTALL_COMPONENT "${_cc_component}")
  set(CMAKE_INSTALL_LOCAL_ONLY "${_cc_local_only}")
endmacro()
]=])
string(CONFIGURE "${_cc_libdir_code}" _cc_libdir_code @ONLY)
install(CODE "${_cc_libdir_code}" ALL_COMPONENTS)
# The CMake package's targets, once per library folder, in export sets of
# their own (component _cc_export_only installs nothing anyone asks for).
function(_cc_export_targets set targets)  # <set> "<targets>" <rules, <libdir> the folder>
  foreach(libdir IN LISTS _cc_libdirs)
    list(FIND _cc_libdirs "${libdir}" i)
    set(rules "${ARGN}")
    list(TRANSFORM rules REPLACE "^<libdir>" "${libdir}")
    install(TARGETS ${targets} EXPORT ${set}-${i} ${rules} COMPONENT _cc_export_only EXCLUDE_FROM_ALL)
  endforeach()
endfunction()

# ---- component "module" (default install)
install(TARGETS commonClass LIBRARY DESTINATION "\${_cc_libdir}/qjs" COMPONENT module)
_cc_export_targets(commonclassTargets commonClass LIBRARY DESTINATION <libdir>/qjs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${COMMONCLASS_DOCDIR} COMPONENT module)
# The module carries code of the engine's header (its inline functions), so
# QuickJS's licence goes with it too.
if(QUICKJS_LICENSE_FILE)
  install(FILES ${QUICKJS_LICENSE_FILE} DESTINATION ${COMMONCLASS_DOCDIR}
    RENAME QuickJS-LICENSE COMPONENT module)
endif()

# ---- component "selftest" (default install)
# The self-test as selftest/CMakeLists.txt writes it, knowing the way from
# its folder to the module's. A component of its own, so that an image can
# do without its size.
install(FILES ${PROJECT_BINARY_DIR}/selftest/selftest.mjs
  DESTINATION ${CMAKE_INSTALL_DATADIR}/commonclass COMPONENT selftest)

# ---- component "devel" (default install)
add_library(commonclass_headers INTERFACE)
target_include_directories(commonclass_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(commonclass_headers PROPERTIES EXPORT_NAME headers)
_cc_export_targets(commonclassTargets commonclass_headers)
install(FILES include/commonclass/aes128.h include/commonclass/qelt_device.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/commonclass COMPONENT devel)
# The AES engine for native callers that want it without the module.
install(TARGETS aes128 ARCHIVE DESTINATION "\${_cc_libdir}" COMPONENT devel)
_cc_export_targets(commonclassTargets aes128 ARCHIVE DESTINATION <libdir>)

# pkg-config files, written when the install runs so that they name the
# prefix it installs to (--prefix included). A DESTDIR stage keeps the final
# paths, as PKG_CONFIG_SYSROOT_DIR expects. A CPack archive, which is
# unpacked anywhere, names its folders relative to the file (${pcfiledir}).
set(_cc_pc_code [=[
set(_cc_pc_dir "${_cc_libdir}/pkgconfig")
set(_cc_pc_up "")  # from the .pc file's folder up to the prefix
if(NOT IS_ABSOLUTE "${_cc_pc_dir}")
  file(RELATIVE_PATH _cc_pc_up "/prefix/${_cc_pc_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" _cc_pc_up "${_cc_pc_up}")
  set(_cc_pc_dir "${CMAKE_INSTALL_PREFIX}/${_cc_pc_dir}")
endif()
set(PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
if(PC_PREFIX MATCHES "/_CPack_Packages/" AND NOT _cc_pc_up STREQUAL "")
  set(PC_PREFIX "\${pcfiledir}/${_cc_pc_up}")
endif()
set(PC_LIBDIR "${_cc_libdir}")
set(PC_INCLUDEDIR "@CMAKE_INSTALL_INCLUDEDIR@")
foreach(_cc_var PC_LIBDIR PC_INCLUDEDIR)
  if(NOT IS_ABSOLUTE "${${_cc_var}}")
    set(${_cc_var} "\${prefix}/${${_cc_var}}")
  endif()
endforeach()
set(PC_VERSION "@PROJECT_VERSION@")
foreach(_cc_pc commonclass commonclass-aes128)
  set(_cc_file "$ENV{DESTDIR}${_cc_pc_dir}/${_cc_pc}.pc")
  message(STATUS "Installing: ${_cc_file}")
  configure_file("@PROJECT_SOURCE_DIR@/cmake/${_cc_pc}.pc.in" "${_cc_file}" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${_cc_file}")
endforeach()
]=])
string(CONFIGURE "${_cc_pc_code}" _cc_pc_code @ONLY)
install(CODE "${_cc_pc_code}" COMPONENT devel)
# The TypeScript declarations, whichever types/*.d.ts there are when the
# install runs (types/negative/ holds tests of them, not declarations).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/types/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/commonclass/types COMPONENT devel
  FILES_MATCHING PATTERN "*.d.ts"
  PATTERN "negative" EXCLUDE)

# The CMake package for each library folder, installed for the one used.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/commonclassConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
foreach(libdir IN LISTS _cc_libdirs)
  list(FIND _cc_libdirs "${libdir}" i)
  install(EXPORT commonclassTargets-${i} FILE commonclassTargets.cmake NAMESPACE commonclass::
    DESTINATION ${libdir}/cmake/commonclass COMPONENT devel-cmake-${i} EXCLUDE_FROM_ALL)
  configure_package_config_file(cmake/commonclassConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/cmake-${i}/commonclassConfig.cmake
    INSTALL_DESTINATION ${libdir}/cmake/commonclass)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cmake-${i}/commonclassConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/commonclassConfigVersion.cmake
    DESTINATION ${libdir}/cmake/commonclass COMPONENT devel-cmake-${i} EXCLUDE_FROM_ALL)
endforeach()
install(CODE "_cc_install_for_libdir(devel-cmake)" COMPONENT devel)

set(_cc_components module selftest devel)

# ---- components "standin" and "tools" (only when asked for)
if(NOT COMMONCLASS_MODULE_ONLY)
  install(TARGETS qelt-m-common qelt-drv-soc
    LIBRARY DESTINATION "\${_cc_libdir}/commonclass/host" COMPONENT standin EXCLUDE_FROM_ALL)
  _cc_export_targets(commonclassHostTargets "qelt-m-common;qelt-drv-soc"
    LIBRARY DESTINATION <libdir>/commonclass/host)
  # Links to the stand-in beside the module, where its RUNPATH ($ORIGIN)
  # finds them; relative, so that the install can move.
  file(RELATIVE_PATH _cc_to_host "/prefix/${COMMONCLASS_MODULE_DIR}" "/prefix/${COMMONCLASS_HOST_LIBDIR}")
  file(MAKE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/standin-links")
  foreach(lib qelt-m-common qelt-drv-soc)
    set(_cc_link "${CMAKE_CURRENT_BINARY_DIR}/standin-links/lib${lib}.so")
    file(CREATE_LINK "${_cc_to_host}/lib${lib}.so" "${_cc_link}" SYMBOLIC)
    install(FILES "${_cc_link}" DESTINATION "\${_cc_libdir}/qjs"
      COMPONENT standin EXCLUDE_FROM_ALL)
  endforeach()
  foreach(libdir IN LISTS _cc_libdirs)
    list(FIND _cc_libdirs "${libdir}" i)
    install(EXPORT commonclassHostTargets-${i} FILE commonclassHostTargets.cmake
      NAMESPACE commonclass:: DESTINATION ${libdir}/cmake/commonclass
      COMPONENT standin-cmake-${i} EXCLUDE_FROM_ALL)
  endforeach()
  install(CODE "_cc_install_for_libdir(standin-cmake)" COMPONENT standin EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${COMMONCLASS_DOCDIR}
    COMPONENT standin EXCLUDE_FROM_ALL)
  # The device scenario format, for editors and validators (docs/host-stand-in.md).
  install(FILES ${PROJECT_SOURCE_DIR}/device/host/scenario.schema.json
    DESTINATION ${CMAKE_INSTALL_DATADIR}/commonclass COMPONENT standin EXCLUDE_FROM_ALL)
  # The test helper for scripts (docs/testing-scripts.md), as device/CMakeLists.txt writes it.
  install(FILES ${PROJECT_BINARY_DIR}/share/commonclass/testing.mjs
    DESTINATION ${CMAKE_INSTALL_DATADIR}/commonclass COMPONENT standin EXCLUDE_FROM_ALL)

  # qjs is built by the engine's own build, so install(TARGETS) cannot strip
  # it; --strip (and CPack) strip it here with the same strip.
  install(PROGRAMS ${QJS_EXECUTABLE} DESTINATION ${CMAKE_INSTALL_BINDIR}
    COMPONENT tools EXCLUDE_FROM_ALL)
  if(CMAKE_STRIP)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/qjs\"
                        RESULT_VARIABLE _rc)
        if(NOT _rc EQUAL 0)
          message(FATAL_ERROR \"${CMAKE_STRIP} failed on qjs\")
        endif()
      endif()" COMPONENT tools EXCLUDE_FROM_ALL)
  endif()

  # QuickJS's licence goes wherever qjs goes (QUICKJS_LICENSE_FILE: cmake/QuickJS.cmake).
  install(FILES ${QUICKJS_LICENSE_FILE} DESTINATION ${COMMONCLASS_DOCDIR}
    RENAME QuickJS-LICENSE COMPONENT tools EXCLUDE_FROM_ALL)

  list(APPEND _cc_components standin tools)
endif()

# ---- packages (CPack archives and Debian packages)
include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
