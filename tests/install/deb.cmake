# Tests of the Debian packages (tests/install/deb_check.cmake): in the cross
# builds too, where their Architecture, files and Depends are checked and
# their qjs runs under the emulator.
find_program(DPKG_DEB_EXECUTABLE dpkg-deb)
mark_as_advanced(DPKG_DEB_EXECUTABLE)
if(NOT COMMONCLASS_SANITIZE AND DPKG_DEB_EXECUTABLE)
  add_test(NAME install.debian_packages
    COMMAND ${CMAKE_COMMAND}
      -DBUILD=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/deb-check
      -DCC=${CMAKE_C_COMPILER} -DCPACK=${CMAKE_CPACK_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DQUICKJS_LICENSE=${QUICKJS_LICENSE_FILE} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
      -P ${CMAKE_CURRENT_SOURCE_DIR}/install/deb_check.cmake)
  # Each runs cpack in the build tree, which with a Makefile generator first
  # runs `make preinstall` there: one at a time.
  set_tests_properties(install.debian_packages PROPERTIES RESOURCE_LOCK build_tree_cpack)
  if(TEST install.layout_and_packages)
    set_tests_properties(install.layout_and_packages PROPERTIES RESOURCE_LOCK build_tree_cpack)
  endif()
elseif(NOT DPKG_DEB_EXECUTABLE)
  message(STATUS "dpkg-deb not found: the Debian packages are not tested")
endif()

# The date the packages take from the source (cmake/SourceDate.cmake).
add_test(NAME install.source_date
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/source-date
    -P ${CMAKE_CURRENT_SOURCE_DIR}/install/source_date_check.cmake)
