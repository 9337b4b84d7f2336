# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE). A Debian
# package holds one component, installed straight under /usr, with its own
# one-line synopsis (the archives' summary would come first otherwise) and
# the Debian files of cpack_pre_build.cmake.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CPACK_COMMONCLASS_DEBIAN_DIR}/cpack_pre_build.cmake)
endif()
