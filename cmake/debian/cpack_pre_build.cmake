# Run by cpack -G DEB once the components are installed in its staging
# folder, one subfolder each (CPACK_PRE_BUILD_SCRIPTS); what it sets here the
# DEB generator then reads. For each package:
#   - the licence files the archives carry in share/doc/commonclass/ go:
#     several components hold the same ones, which dpkg would refuse to
#     install side by side. The package gets the Debian copyright file and
#     its changelogs in its own /usr/share/doc/<package>/ instead (with a
#     Debian revision the project's CHANGELOG.md as changelog.gz and the
#     packaging's entry as changelog.Debian.gz, else the latter as
#     changelog.gz), commonclass the README too, and its lintian overrides
#     where lintian looks for them;
#   - its static libraries are stripped of their debugging sections and
#     compiler notes (.comment); its programs and shared objects too when
#     cpack_config.cmake asks for -dbgsym packages (CPACK_COMMONCLASS_DBGSYM),
#     their debugging sections going to the tree cpack_post_build.cmake
#     packages; else cpack has stripped them;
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
  set(DEB_CHANGES "Packages of commonclass ${CPACK_PACKAGE_VERSION}. What changed in it is in\n    changelog.gz beside this file.")
else()
  set(changelog changelog.gz)
  set(DEB_CHANGES "Version ${DEB_VERSION} of commonclass. What changed is in the project's\n    CHANGELOG.md.")
endif()
function(gzip_file from to)  # no name or date in the header: the same bytes every time
  execute_process(COMMAND ${_gzip} -9nc ${from} OUTPUT_FILE ${to} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${from}")
  endif()
endfunction()
set(DEB_CONTACT ${CPACK_PACKAGE_CONTACT})
string(TIMESTAMP DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # or SOURCE_DATE_EPOCH's
file(READ ${CPACK_COMMONCLASS_DEBIAN_DIR}/changelog.in text)
string(CONFIGURE "${text}" text @ONLY)
set(work ${CPACK_TEMPORARY_DIRECTORY}/commonclass-debian)
file(REMOVE_RECURSE ${work})
file(WRITE ${work}/changelog "${text}")
gzip_file(${work}/changelog ${work}/changelog.gz)
gzip_file(${CPACK_COMMONCLASS_SOURCE_DIR}/CHANGELOG.md ${work}/upstream-changelog.gz)
gzip_file(${CPACK_COMMONCLASS_SOURCE_DIR}/README.md ${work}/README.md.gz)
# The packaging's first entry closes no Debian bug: the packages are not
# uploaded to Debian, so no bug asks for them.
set(first_upload_override "")
if(DEB_VERSION MATCHES "-1$")
  string(CONCAT first_upload_override
    "# Not uploaded to Debian: its first changelog entry has no bug to close.\n"
    "initial-upload-closes-no-bugs\n")
endif()
# Strips an ELF file as Debian does (all symbols of programs, those no
# relocation needs of shared objects, and the compiler notes); with
# CPACK_COMMONCLASS_DBGSYM its debugging sections go first to
# <dbg>/usr/lib/debug/.build-id/<id>.debug, which the file then names.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${err}")
  endif()
endfunction()
function(strip_elf f dbg out)
  set(${out} "" PARENT_SCOPE)
  set(args --remove-section=.comment --remove-section=.note)
  execute_process(COMMAND ${CPACK_COMMONCLASS_READELF} -h -n ${f} OUTPUT_VARIABLE header
    RESULT_VARIABLE rc ERROR_QUIET)
  if(header MATCHES "Type:[ ]+DYN \\(Shared object")
    list(APPEND args --strip-unneeded)
  endif()
  if(NOT CPACK_COMMONCLASS_DBGSYM OR NOT header MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    run("${CPACK_COMMONCLASS_STRIP} ${f}" ${CPACK_COMMONCLASS_STRIP} ${args} ${f})
    return()
  endif()
  set(id ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
  set(debug ${dbg}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug)
  get_filename_component(dir ${debug} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  run("objcopy --only-keep-debug ${f}" ${CPACK_COMMONCLASS_OBJCOPY} --only-keep-debug
    ${f} ${debug})
  file(CHMOD ${debug} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  run("${CPACK_COMMONCLASS_STRIP} ${f}" ${CPACK_COMMONCLASS_STRIP} ${args} ${f})
  run("objcopy --add-gnu-debuglink ${f}" ${CPACK_COMMONCLASS_OBJCOPY} --add-gnu-debuglink=${debug} ${f})
  set(${out} ${id} PARENT_SCOPE)
endfunction()
set(dbgsym_trees ${CPACK_TOPLEVEL_DIRECTORY}/commonclass-dbgsym)
file(REMOVE_RECURSE ${dbgsym_trees})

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
  if(CPACK_DEBIAN_PACKAGE_RELEASE)
    file(COPY_FILE ${work}/upstream-changelog.gz ${doc}/changelog.gz)
  endif()
  if(package STREQUAL "commonclass")
    file(COPY_FILE ${work}/README.md.gz ${doc}/README.md.gz)
  endif()
  set(overrides ${CPACK_COMMONCLASS_DEBIAN_DIR}/${package}.lintian-overrides)
  set(override_text "${first_upload_override}")
  if(EXISTS ${overrides})
    file(READ ${overrides} text)
    string(APPEND override_text "${text}")
  endif()
  if(override_text)
    file(WRITE ${root}/usr/share/lintian/overrides/${package} "${override_text}")
  endif()

  # ELF files and static libraries by their magic numbers. cpack strips
  # the former (CPackDeb, moving their debugging sections to the -dbgsym
  # package); static libraries lose their debugging sections here.
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${root}/*)
  set(elf "")
  foreach(f IN LISTS files)
    if(IS_SYMLINK ${f})
      continue()
    endif()
    file(READ ${f} magic LIMIT 8 HEX)
    if(magic MATCHES "^7f454c46")
      list(APPEND elf ${f})
    elseif(magic STREQUAL "213c617263683e0a" AND CPACK_COMMONCLASS_STRIP_FILES AND CPACK_COMMONCLASS_STRIP)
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
  if(CPACK_COMMONCLASS_DBGSYM)
    set(ids "")
    foreach(f IN LISTS elf)
      strip_elf(${f} ${dbgsym_trees}/${component} id)
      list(APPEND ids ${id})
    endforeach()
    if(ids)  # for cpack_post_build.cmake
      list(JOIN ids " " ids)
      file(WRITE ${dbgsym_trees}/${component}.build-ids "${ids}")
    endif()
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
