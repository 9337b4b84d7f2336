# Run by cpack -G DEB once the components are installed in its staging
# folder, one subfolder each (CPACK_PRE_BUILD_SCRIPTS); what it sets here the
# DEB generator then reads. For each package:
#   - the licence files the archives carry in share/doc/commonclass/ go:
#     several components hold the same ones, which dpkg would refuse to
#     install side by side. The package gets the Debian copyright file and
#     a changelog in its own /usr/share/doc/<package>/ instead, and its
#     lintian overrides where lintian looks for them;
#   - its static libraries are stripped of their debugging sections and
#     compiler notes (.comment), as cpack strips the programs and shared
#     libraries;
#   - Depends: the packages that hold the libraries its binaries need, from
#     dpkg-shlibdeps, else the ones Packaging.cmake names.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(_dpkg_shlibdeps dpkg-shlibdeps)
find_program(_gzip gzip REQUIRED)

set(DEB_SOURCE ${CPACK_DEBIAN_PACKAGE_SOURCE})
if(CPACK_DEBIAN_PACKAGE_VERSION)
  set(DEB_VERSION ${CPACK_DEBIAN_PACKAGE_VERSION})
else()
  set(DEB_VERSION ${CPACK_PACKAGE_VERSION})
endif()
if(CPACK_DEBIAN_PACKAGE_RELEASE)
  string(APPEND DEB_VERSION "-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  set(changelog changelog.Debian.gz)  # a Debian revision of the project's version
else()
  set(changelog changelog.gz)
endif()
set(DEB_CONTACT ${CPACK_PACKAGE_CONTACT})
string(TIMESTAMP DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # or SOURCE_DATE_EPOCH's
file(READ ${CPACK_COMMONCLASS_DEBIAN_DIR}/changelog.in text)
string(CONFIGURE "${text}" text @ONLY)
set(work ${CPACK_TEMPORARY_DIRECTORY}/commonclass-debian)
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/changelog "${text}")
execute_process(COMMAND ${_gzip} -9nc ${work}/changelog OUTPUT_FILE ${work}/changelog.gz
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${work}/changelog")
endif()
# dpkg-shlibdeps wants a debian/control in its working folder.
file(WRITE ${work}/debian/control "")

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  set(root ${CPACK_TEMPORARY_DIRECTORY}/${component})
  if(NOT IS_DIRECTORY ${root})
    continue()
  endif()
  string(TOUPPER ${component} c)
  set(package ${CPACK_DEBIAN_${c}_PACKAGE_NAME})

  set(docdir ${root}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_COMMONCLASS_DOCDIR})
  file(REMOVE ${docdir}/LICENSE ${docdir}/QuickJS-LICENSE)
  file(GLOB left ${docdir}/*)
  if(IS_DIRECTORY ${docdir} AND NOT left)
    file(REMOVE_RECURSE ${docdir})
  endif()
  set(doc ${root}/usr/share/doc/${package})
  file(MAKE_DIRECTORY ${doc})
  file(COPY_FILE ${CPACK_COMMONCLASS_DEB_COPYRIGHT} ${doc}/copyright)
  file(COPY_FILE ${work}/changelog.gz ${doc}/${changelog})
  set(overrides ${CPACK_COMMONCLASS_DEBIAN_DIR}/${package}.lintian-overrides)
  if(EXISTS ${overrides})
    file(MAKE_DIRECTORY ${root}/usr/share/lintian/overrides)
    file(COPY_FILE ${overrides} ${root}/usr/share/lintian/overrides/${package})
  endif()

  # ELF files and static libraries by their magic numbers. cpack strips
  # the former; static libraries lose their debugging sections here.
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
  set(elf "")
  foreach(f IN LISTS files)
    if(IS_SYMLINK ${f})
      continue()
    endif()
    file(READ ${f} magic LIMIT 8 HEX)
    if(magic MATCHES "^7f454c46")
      list(APPEND elf ${f})
    elseif(magic STREQUAL "213c617263683e0a" AND CPACK_STRIP_FILES AND CPACK_COMMONCLASS_STRIP)
      execute_process(COMMAND ${CPACK_COMMONCLASS_STRIP} --strip-debug --remove-section=.comment
        --enable-deterministic-archives ${f} RESULT_VARIABLE rc)
      if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${CPACK_COMMONCLASS_STRIP} --strip-debug failed on ${f}")
      endif()
    endif()
  endforeach()
  if(NOT elf)
    continue()
  endif()
  set(depends "${CPACK_COMMONCLASS_${c}_DEPENDS}")
  if(_dpkg_shlibdeps)
    execute_process(COMMAND ${_dpkg_shlibdeps} -O --ignore-missing-info ${elf}
      WORKING_DIRECTORY ${work} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "dpkg-shlibdeps failed for ${package} (${rc}):\n${err}")
    endif()
    string(REGEX MATCH "shlibs:Depends=([^\n]*)" _ "${out}")
    set(found "${CMAKE_MATCH_1}")
    if(found MATCHES "(^|, )libc6( |,|$)")
      set(depends "${found}")
    else()
      message(STATUS "dpkg-shlibdeps finds no C library package for ${package}: Depends: ${depends}")
    endif()
  endif()
  if(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS)
    set(depends "${CPACK_DEBIAN_${c}_PACKAGE_DEPENDS}, ${depends}")
  endif()
  set(CPACK_DEBIAN_${c}_PACKAGE_DEPENDS "${depends}")
endforeach()
file(REMOVE_RECURSE ${work})
