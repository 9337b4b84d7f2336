# Install layout and packages.
#
# The default install (`cmake --install build --prefix P`, no component) is
# what a device image or a native caller needs, and nothing that could
# replace the device maker's own libraries:
#
#   lib/commonClass.so                     component "module": the module,
#   share/commonclass/selftest.mjs           its self-test for the device,
#   share/doc/commonclass/LICENSE            the project's licence and
#   share/doc/commonclass/QuickJS-LICENSE    QuickJS's (its header's code)
#   include/aes128.h                       component "devel": headers for
#   include/qelt_device.h                    native callers, the CMake
#   lib/cmake/commonclass/                   package, the TypeScript
#   share/commonclass/types/*.d.ts           declarations
#
# The host tools are installed only when asked for by component, and keep
# the stand-in out of lib/ so that they cannot overwrite the maker's
# libraries of the same names:
#
#   lib/commonclass/host/libqelt-m-common.so   component "standin": the host
#   lib/commonclass/host/libqelt-drv-soc.so      stand-in for PCs and emulators
#   share/commonclass/scenario.schema.json       and its scenario format
#   lib/cmake/commonclass/commonclassHostTargets*.cmake   (its CMake targets)
#   share/doc/commonclass/LICENSE
#   bin/qjs                                    component "tools": the engine's
#   share/doc/commonclass/QuickJS-LICENSE        interpreter and its licence
#
# The module finds the device libraries beside itself (RUNPATH $ORIGIN), then
# in the host folder of a host install ($ORIGIN/commonclass/host), then in
# the system's library path. On a device the host folder does not exist and
# the maker's libraries are found beside the module or in the system path.
#
# CPack makes one archive per purpose (CPACK_ARCHIVE_COMPONENT_INSTALL, one
# per component group), stripped:
#   commonclass-<version>-<triple>-device.tar.gz      module + devel
#   commonclass-<version>-<triple>-host-tools.tar.gz  standin + tools
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Where a host install keeps the stand-in, and the same place as seen from
# the module (set as the module's install RUNPATH in src/CMakeLists.txt).
set(COMMONCLASS_HOST_LIBDIR "${CMAKE_INSTALL_LIBDIR}/commonclass/host")
set(COMMONCLASS_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/commonclass")
set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/commonclass)

# ---- component "module" (default install)
install(TARGETS commonClass
  EXPORT commonclassTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT module)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${COMMONCLASS_DOCDIR} COMPONENT module)
# The module carries code of the engine's header (its inline functions), so
# QuickJS's licence goes with it too.
if(QUICKJS_LICENSE_FILE)
  install(FILES ${QUICKJS_LICENSE_FILE} DESTINATION ${COMMONCLASS_DOCDIR}
    RENAME QuickJS-LICENSE COMPONENT module)
endif()
# The self-test as selftest/CMakeLists.txt writes it, knowing the way from
# its folder to the module's.
install(FILES ${PROJECT_BINARY_DIR}/selftest/selftest.mjs
  DESTINATION ${CMAKE_INSTALL_DATADIR}/commonclass COMPONENT module)

# ---- component "devel" (default install)
add_library(commonclass_headers INTERFACE)
target_include_directories(commonclass_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(commonclass_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS commonclass_headers EXPORT commonclassTargets COMPONENT devel)
install(FILES include/aes128.h include/qelt_device.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT devel)
# The TypeScript declarations, whichever types/*.d.ts there are when the
# install runs (types/negative/ holds tests of them, not declarations).
install(DIRECTORY ${PROJECT_SOURCE_DIR}/types/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/commonclass/types COMPONENT devel
  FILES_MATCHING PATTERN "*.d.ts"
  PATTERN "negative" EXCLUDE)

install(EXPORT commonclassTargets NAMESPACE commonclass:: DESTINATION ${config_dir}
  COMPONENT devel)
configure_package_config_file(cmake/commonclassConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/commonclassConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/commonclassConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/commonclassConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/commonclassConfigVersion.cmake
  DESTINATION ${config_dir} COMPONENT devel)

set(_cc_components module devel)

# ---- components "standin" and "tools" (only when asked for)
if(NOT COMMONCLASS_MODULE_ONLY)
  install(TARGETS qelt-m-common qelt-drv-soc
    EXPORT commonclassHostTargets
    LIBRARY DESTINATION ${COMMONCLASS_HOST_LIBDIR} COMPONENT standin EXCLUDE_FROM_ALL)
  install(EXPORT commonclassHostTargets NAMESPACE commonclass:: DESTINATION ${config_dir}
    COMPONENT standin EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${COMMONCLASS_DOCDIR}
    COMPONENT standin EXCLUDE_FROM_ALL)
  # The device scenario format, for editors and validators (docs/host-stand-in.md).
  install(FILES ${PROJECT_SOURCE_DIR}/device/host/scenario.schema.json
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
