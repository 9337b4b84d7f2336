# Packages made by CPack from the install components (cmake/Install.cmake).
# Cross builds must strip with the target's strip: CMake takes binutils
# prefixed like the compiler (aarch64-linux-gnu-gcc: aarch64-linux-gnu-strip).
if(CMAKE_CROSSCOMPILING AND CMAKE_STRIP AND COMMONCLASS_TRIPLE)
  get_filename_component(_cc_strip_name "${CMAKE_STRIP}" NAME)
  if(NOT _cc_strip_name MATCHES "^${COMMONCLASS_TRIPLE}-")
    message(WARNING "cross build with strip ${CMAKE_STRIP}, not ${COMMONCLASS_TRIPLE}-strip: "
                    "pass -DCMAKE_STRIP=<the target's strip>")
  endif()
endif()

set(CPACK_PACKAGE_NAME commonclass)
set(CPACK_PACKAGE_VENDOR "commonclass developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "commonClass QuickJS module, its headers and the host tools")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR TGZ)
# Named after the target triple where there is one (cross builds).
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(_cc_arch ${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(_cc_arch ${CMAKE_SYSTEM_PROCESSOR}-linux)
endif()
set(COMMONCLASS_PACKAGE_ARCH ${_cc_arch})
set(CPACK_PACKAGE_FILE_NAME "commonclass-${PROJECT_VERSION}-${COMMONCLASS_PACKAGE_ARCH}")
set(CPACK_STRIP_FILES ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# Both archives unpack into one folder, commonclass-<version>-<triple>/, so that
# unpacked together they make a host install.
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL ${_cc_components})
include(CPack)
cpack_add_component_group(device DESCRIPTION "What a device image or a native caller needs")
cpack_add_component(module GROUP device)
cpack_add_component(devel GROUP device)
if(NOT COMMONCLASS_MODULE_ONLY)
  cpack_add_component_group(host-tools DESCRIPTION "The host stand-in and qjs, for PCs and emulators")
  cpack_add_component(standin GROUP host-tools)
  cpack_add_component(tools GROUP host-tools)
endif()
