# Install layout (a device-ready tree) and packages.
#
#   lib/commonClass.so              component "module": what a device image needs
#   lib/libqelt-m-common.so         component "standin": the host stand-in, which
#   lib/libqelt-drv-soc.so            a device image leaves out (the maker's
#                                     libraries take their place)
#   include/aes128.h                component "devel": headers for native callers
#   include/qelt_device.h             and the CMake package below
#   lib/cmake/commonclass/
#   bin/qjs                         component "tools": the engine's interpreter
#
# The module finds the device libraries next to itself (RUNPATH $ORIGIN) or,
# on the device, in the system's library path.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS commonClass
  EXPORT commonclassTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT module)
install(TARGETS qelt-m-common qelt-drv-soc
  EXPORT commonclassTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT standin)

add_library(commonclass_headers INTERFACE)
target_include_directories(commonclass_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(commonclass_headers PROPERTIES EXPORT_NAME headers)
install(TARGETS commonclass_headers EXPORT commonclassTargets)
install(FILES include/aes128.h include/qelt_device.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT devel)
install(PROGRAMS ${QJS_EXECUTABLE} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/commonclass)
install(EXPORT commonclassTargets NAMESPACE commonclass:: DESTINATION ${config_dir}
  COMPONENT devel)
configure_package_config_file(cmake/commonclassConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/commonclassConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/commonclassConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/commonclassConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/commonclassConfigVersion.cmake
  DESTINATION ${config_dir} COMPONENT devel)

set(CPACK_PACKAGE_NAME commonclass)
set(CPACK_PACKAGE_VENDOR "commonclass developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commonClass QuickJS module, its headers and the host stand-in")
set(CPACK_GENERATOR TGZ)
# Named after the target triple where there is one (cross builds).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_cc_arch ${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(_cc_arch ${CMAKE_SYSTEM_PROCESSOR}-linux)
endif()
set(CPACK_PACKAGE_FILE_NAME "commonclass-${PROJECT_VERSION}-${_cc_arch}")
set(CPACK_STRIP_FILES OFF)
include(CPack)
