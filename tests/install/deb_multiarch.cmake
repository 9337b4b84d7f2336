# Installs the Debian packages of several architectures (the builds'
# `cpack -G DEB` output) into one scratch root with a dpkg database of its
# own: the Multi-Arch: same packages of each architecture, and those of
# every architecture (Architecture: all), each once (the first given). dpkg refuses a
# file that two of them hold unless it is the same in both, so this fails
# when a package keeps an architecture's file outside /usr/lib/<triplet>/ or
# a shared file differs between architectures. qjs packages are left out:
# each architecture's holds /usr/bin/qjs.
#
# Variables: DEBS (the .deb files, of at least two architectures), WORK.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
set(root ${WORK}/root)
file(MAKE_DIRECTORY ${root}/var/lib/dpkg/info ${root}/var/lib/dpkg/updates ${root}/var/lib/dpkg/triggers)
file(TOUCH ${root}/var/lib/dpkg/status)
find_program(DPKG dpkg REQUIRED)
find_program(DPKG_DEB dpkg-deb REQUIRED)
find_program(DPKG_QUERY dpkg-query REQUIRED)
set(dpkg ${DPKG} --root=${root} --force-not-root --force-bad-path --log=${WORK}/dpkg.log)
execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE native
  OUTPUT_STRIP_TRAILING_WHITESPACE)

set(install "")
set(expected "")
set(archs "")
foreach(deb IN LISTS DEBS)
  if(deb STREQUAL "")
    continue()
  endif()
  foreach(field Package Architecture Multi-Arch)
    execute_process(COMMAND ${DPKG_DEB} --field ${deb} ${field} OUTPUT_VARIABLE ${field}
      OUTPUT_STRIP_TRAILING_WHITESPACE)
  endforeach()
  # One package of each name and architecture: the first build's.
  if("${Package}:${Architecture}" IN_LIST expected)
    continue()
  endif()
  if(Architecture STREQUAL "all" OR Multi-Arch STREQUAL "same")
    list(APPEND install ${deb})
    list(APPEND expected "${Package}:${Architecture}")
  endif()
  if(Multi-Arch STREQUAL "same" AND NOT Architecture IN_LIST archs)
    list(APPEND archs ${Architecture})
  endif()
endforeach()
list(LENGTH archs n)
if(n LESS 2)
  message(FATAL_ERROR "Multi-Arch: same packages of ${n} architecture(s) (${archs}): nothing to install together")
endif()
foreach(arch IN LISTS archs)
  if(NOT arch STREQUAL native)
    execute_process(COMMAND ${dpkg} --add-architecture ${arch} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
# The libraries they depend on are the build machine's, not in this database.
execute_process(COMMAND ${dpkg} --force-depends -i ${install}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the packages of ${archs} do not install together (${rc}):\n${out}\n${err}")
endif()
execute_process(COMMAND ${DPKG_QUERY} --admindir=${root}/var/lib/dpkg -W
  "-f=\${Package}:\${Architecture} \${Status}\n" OUTPUT_VARIABLE status)
foreach(p IN LISTS expected)
  if(NOT status MATCHES "(^|\n)${p} install ok installed\n")
    message(FATAL_ERROR "${p} is not installed in ${root}:\n${status}")
  endif()
endforeach()
# Each architecture's pkg-config file, as that architecture's pkg-config
# finds it in the root, names its own static library.
find_program(PKG_CONFIG pkg-config)
foreach(arch IN LISTS archs)
  if(NOT "commonclass-dev:${arch}" IN_LIST expected OR NOT PKG_CONFIG)
    continue()
  endif()
  execute_process(COMMAND ${DPKG_QUERY} --admindir=${root}/var/lib/dpkg -L commonclass-dev:${arch}
    OUTPUT_VARIABLE listed)
  if(NOT listed MATCHES "(/usr/lib/[^/\n]+)/pkgconfig/commonclass-aes128\\.pc\n")
    message(FATAL_ERROR "commonclass-dev:${arch} has no commonclass-aes128.pc:\n${listed}")
  endif()
  set(libdir ${CMAKE_MATCH_1})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${root}${libdir}/pkgconfig
    PKG_CONFIG_PATH= PKG_CONFIG_SYSROOT_DIR=${root} ${PKG_CONFIG} --libs commonclass-aes128
    OUTPUT_VARIABLE libs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT libs MATCHES "^-L${root}${libdir} "
     OR NOT listed MATCHES "${libdir}/libcommonclass-aes128\\.a\n")
    message(FATAL_ERROR "commonclass-dev:${arch}: pkg-config --libs gives \"${libs}\" (${rc}), "
                        "not the library in ${libdir}")
  endif()
endforeach()
list(JOIN archs ", " archs)
message(STATUS "Debian packages of ${archs}: installed together (${expected})")
