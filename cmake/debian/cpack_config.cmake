# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE). A Debian
# package holds one component, installed straight under /usr, with its own
# one-line synopsis (the archives' summary would come first otherwise) and
# the Debian files of cpack_pre_build.cmake.

# Packages made twice from the same source are the same bytes: their files'
# dates, the archives' and the Debian changelog's are SOURCE_DATE_EPOCH's,
# else the source's own (its last commit, or CHANGELOG.md's latest
# release), never the time cpack runs.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  include(${CPACK_COMMONCLASS_SOURCE_DATE})
  commonclass_source_date(${CPACK_COMMONCLASS_SOURCE_DIR} _cc_epoch)
  if(_cc_epoch)
    set(ENV{SOURCE_DATE_EPOCH} ${_cc_epoch})
  else()
    message(WARNING "${CPACK_COMMONCLASS_SOURCE_DIR} has no Git history and its CHANGELOG.md no "
                    "release date: the packages are dated now. Set SOURCE_DATE_EPOCH to make them again.")
  endif()
endif()

if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  list(APPEND CPACK_PRE_BUILD_SCRIPTS ${CPACK_COMMONCLASS_DEBIAN_DIR}/cpack_pre_build.cmake)
  # The binaries are installed with their debugging sections:
  # cpack_pre_build.cmake strips them, moving those sections to a
  # <package>-dbgsym package's tree, and cpack_post_build.cmake makes those
  # packages with dpkg-deb. (CPack's own debug packages would give the
  # module's package ldconfig calls, and their md5sums absolute paths.)
  set(CPACK_COMMONCLASS_STRIP_FILES ${CPACK_STRIP_FILES})
  set(CPACK_COMMONCLASS_DBGSYM OFF)
  find_program(_cc_dpkg_deb dpkg-deb)
  if(CPACK_STRIP_FILES AND CPACK_COMMONCLASS_DEBUGINFO_PACKAGE AND _cc_dpkg_deb
     AND CPACK_COMMONCLASS_OBJCOPY AND CPACK_COMMONCLASS_READELF AND CPACK_COMMONCLASS_STRIP)
    set(CPACK_STRIP_FILES OFF)
    set(CPACK_COMMONCLASS_DBGSYM ON)
    list(APPEND CPACK_POST_BUILD_SCRIPTS ${CPACK_COMMONCLASS_DEBIAN_DIR}/cpack_post_build.cmake)
  endif()
  # The library folder of the packages: the multiarch one (cmake/Install.cmake).
  if(CPACK_COMMONCLASS_INSTALL_LIBDIR)
    set(ENV{COMMONCLASS_INSTALL_LIBDIR} "${CPACK_COMMONCLASS_INSTALL_LIBDIR}")
    set(ENV{_COMMONCLASS_DEB_SET_LIBDIR} 1)
  endif()
elseif(DEFINED ENV{_COMMONCLASS_DEB_SET_LIBDIR})
  # The archives of the same cpack run keep the build's own library folder.
  unset(ENV{COMMONCLASS_INSTALL_LIBDIR})
  unset(ENV{_COMMONCLASS_DEB_SET_LIBDIR})
endif()
