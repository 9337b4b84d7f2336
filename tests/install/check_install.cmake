# Checks the install layout and the packages of a build:
#   - the default install and each component install hold exactly their
#     files, where cmake/Install.cmake says they land, the project's licence
#     with the module and the stand-in, QuickJS's with qjs;
#   - no install puts a libqelt-* file directly in the library folder, where
#     it would replace the device maker's library;
#   - a host install (default + standin + tools) works: a consumer project
#     finds it with find_package, and its qjs loads its module, which finds
#     the stand-in in the host folder, and runs the installed self-test;
#   - --strip strips the module, the stand-in and qjs;
#   - CPack makes the device and the host-tools archives with exactly their
#     files, stripped, and the two unpacked together give a working host tree
#     (its self-test passes).
#
# Variables: BUILD, WORK, SOURCE (the consumer project), TOOLCHAIN, EMULATOR,
# CPACK, READELF, TYPES (the source's types/ folder), LIBDIR, BINDIR,
# INCLUDEDIR, DATADIR (the GNUInstallDirs folders), VERSION and ARCH (in the
# archives' names), LICENSE and QUICKJS_LICENSE (the licence files).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

function(install_into prefix)  # install_into(prefix [component...] [STRIP])
  set(components ${ARGN})
  set(strip "")
  if("STRIP" IN_LIST components)
    list(REMOVE_ITEM components STRIP)
    set(strip --strip)
  endif()
  if(NOT components)
    run("default install into ${prefix}" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} ${strip})
  endif()
  foreach(c ${components})
    if(c STREQUAL "default")
      run("default install into ${prefix}" ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} ${strip})
    else()
      run("install of ${c} into ${prefix}"
          ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} --component ${c} ${strip})
    endif()
  endforeach()
endfunction()

# Files (relative paths, "*" allowed within a name) each component installs.
set(config ${LIBDIR}/cmake/commonclass)
file(GLOB_RECURSE types RELATIVE ${TYPES} ${TYPES}/*.d.ts)
list(FILTER types EXCLUDE REGEX "^negative/")
list(TRANSFORM types PREPEND ${DATADIR}/commonclass/types/)
if(NOT types)
  message(FATAL_ERROR "no .d.ts files in ${TYPES}")
endif()
set(files_module ${LIBDIR}/commonClass.so ${DATADIR}/commonclass/selftest.mjs
  ${DATADIR}/doc/commonclass/LICENSE ${DATADIR}/doc/commonclass/QuickJS-LICENSE)
set(files_devel ${INCLUDEDIR}/aes128.h ${INCLUDEDIR}/qelt_device.h
  ${config}/commonclassConfig.cmake ${config}/commonclassConfigVersion.cmake
  ${config}/commonclassTargets.cmake ${config}/commonclassTargets-*.cmake ${types})
set(files_standin ${LIBDIR}/commonclass/host/libqelt-m-common.so ${LIBDIR}/commonclass/host/libqelt-drv-soc.so
  ${config}/commonclassHostTargets.cmake ${config}/commonclassHostTargets-*.cmake
  ${DATADIR}/commonclass/scenario.schema.json ${DATADIR}/doc/commonclass/LICENSE)
set(files_tools ${BINDIR}/qjs ${DATADIR}/doc/commonclass/QuickJS-LICENSE)
set(files_default ${files_module} ${files_devel})
set(files_device ${files_module} ${files_devel})
set(files_host-tools ${files_standin} ${files_tools})

# Fails unless the files under dir are exactly the expected ones.
function(expect_tree what dir)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
  expect_list("${what}" "${found}" ${ARGN})
endfunction()
function(expect_list what found)
  set(expected ${ARGN})
  list(REMOVE_DUPLICATES expected)
  set(unexpected ${found})
  foreach(pattern ${expected})
    string(REPLACE "." "\\." regex "${pattern}")
    string(REPLACE "+" "\\+" regex "${regex}")
    string(REPLACE "*" "[^/]*" regex "${regex}")
    set(hit FALSE)
    foreach(f ${found})
      if(f MATCHES "^${regex}$")
        set(hit TRUE)
        list(REMOVE_ITEM unexpected ${f})
      endif()
    endforeach()
    if(NOT hit)
      message(FATAL_ERROR "${what}: ${pattern} is missing; found:\n  ${found}")
    endif()
  endforeach()
  if(unexpected)
    message(FATAL_ERROR "${what}: unexpected ${unexpected}")
  endif()
  # Nothing under the maker's names in the library folder itself.
  foreach(f ${found})
    if(f MATCHES "^${LIBDIR}/libqelt-")
      message(FATAL_ERROR "${what}: ${f} would replace the device maker's library")
    endif()
  endforeach()
endfunction()

# ELF files: stripped or not, and the module's RUNPATH.
function(expect_stripped file want)
  execute_process(COMMAND ${READELF} -S -W ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE sections)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf -S ${file} failed")
  endif()
  if(sections MATCHES "\\.symtab|\\.debug_info")
    set(stripped FALSE)
  else()
    set(stripped TRUE)
  endif()
  if(NOT stripped STREQUAL want)
    message(FATAL_ERROR "${file}: stripped is ${stripped}, expected ${want}")
  endif()
endfunction()

# A script in which the installed qjs imports the installed module, which
# needs the stand-in.
function(smoke prefix)
  file(WRITE ${prefix}/../smoke.mjs
    "import { commonClass } from '${prefix}/${LIBDIR}/commonClass.so';\n"
    "const c = new commonClass();\n"
    "if (c.calculateBcc([1, 2]) !== 3 || typeof c.getUptime() !== 'number') throw new Error('bad');\n")
  execute_process(COMMAND ${EMULATOR} ${prefix}/${BINDIR}/qjs ${prefix}/../smoke.mjs
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the qjs of ${prefix} does not load its module (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# The installed self-test, run as a device integrator runs it (no argument):
# it must find the module of the same install and pass.
function(selftest prefix)
  execute_process(COMMAND ${EMULATOR} ${prefix}/${BINDIR}/qjs ${prefix}/${DATADIR}/commonclass/selftest.mjs
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # It reports on stderr a temporary folder it could not remove.
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "the self-test of ${prefix} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# ---- each install on its own
install_into(${WORK}/default)
expect_tree("default install" ${WORK}/default ${files_default})
foreach(c module devel standin tools)
  install_into(${WORK}/${c} ${c})
  expect_tree("component ${c}" ${WORK}/${c} ${files_${c}})
endforeach()
expect_stripped(${WORK}/module/${LIBDIR}/commonClass.so FALSE)

# ---- a host install: everything
set(host ${WORK}/host/prefix)
install_into(${host} default standin tools)
expect_tree("host install" ${host} ${files_default} ${files_standin} ${files_tools})
execute_process(COMMAND ${READELF} -d ${host}/${LIBDIR}/commonClass.so OUTPUT_VARIABLE dyn)
if(NOT dyn MATCHES "\\(RUNPATH\\)[^\n]*\\[\\$ORIGIN:\\$ORIGIN/commonclass/host\\]")
  message(FATAL_ERROR "the installed module's RUNPATH is not $ORIGIN:$ORIGIN/commonclass/host:\n${dyn}")
endif()
smoke(${host})
selftest(${host})
# The licences: the project's own and QuickJS's beside qjs.
foreach(pair "LICENSE=${LICENSE}" "QuickJS-LICENSE=${QUICKJS_LICENSE}")
  string(REGEX MATCH "^([^=]+)=(.*)$" _ "${pair}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    ${host}/${DATADIR}/doc/commonclass/${CMAKE_MATCH_1} ${CMAKE_MATCH_2} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${DATADIR}/doc/commonclass/${CMAKE_MATCH_1} is not ${CMAKE_MATCH_2}")
  endif()
endforeach()
file(READ ${host}/${DATADIR}/doc/commonclass/QuickJS-LICENSE notice)
if(NOT notice MATCHES "Fabrice Bellard" OR NOT notice MATCHES "Permission is hereby granted")
  message(FATAL_ERROR "QuickJS-LICENSE holds no QuickJS licence notice:\n${notice}")
endif()

# A native consumer finds the host install with find_package.
set(toolchain "")
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
run("consumer configure" ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/consumer -G Ninja
  ${toolchain} -DCMAKE_PREFIX_PATH=${host})
run("consumer build" ${CMAKE_COMMAND} --build ${WORK}/consumer)
run("consumer" ${EMULATOR} ${WORK}/consumer/consumer)

# ---- --strip
install_into(${WORK}/strip/prefix default standin tools STRIP)
foreach(f ${LIBDIR}/commonClass.so ${LIBDIR}/commonclass/host/libqelt-m-common.so
          ${LIBDIR}/commonclass/host/libqelt-drv-soc.so ${BINDIR}/qjs)
  expect_stripped(${WORK}/strip/prefix/${f} TRUE)
endforeach()
smoke(${WORK}/strip/prefix)

# ---- CPack: the two archives
run("cpack" ${CPACK} --config ${BUILD}/CPackConfig.cmake -B ${WORK}/cpack)
file(GLOB archives RELATIVE ${WORK}/cpack ${WORK}/cpack/*.tar.gz)
list(SORT archives)
set(base commonclass-${VERSION}-${ARCH})
if(NOT archives STREQUAL "${base}-device.tar.gz;${base}-host-tools.tar.gz")
  message(FATAL_ERROR "cpack made ${archives}; expected ${base}-device.tar.gz and ${base}-host-tools.tar.gz")
endif()
foreach(group device host-tools)
  set(archive ${WORK}/cpack/${base}-${group}.tar.gz)
  run("tar tzf ${archive}" ${CMAKE_COMMAND} -E tar tzf ${archive})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tzf ${archive} OUTPUT_VARIABLE listing)
  string(REGEX MATCHALL "[^\n]+" entries "${listing}")
  list(FILTER entries EXCLUDE REGEX "/$")  # folders
  # Both archives unpack into one folder, commonclass-<version>-<triple>/,
  # so that unpacked together they make a host install.
  set(files "")
  foreach(e ${entries})
    if(NOT e MATCHES "^${base}/(.+)$")
      message(FATAL_ERROR "${archive}: ${e} is not under ${base}/")
    endif()
    list(APPEND files ${CMAKE_MATCH_1})
  endforeach()
  expect_list("${base}-${group}.tar.gz" "${files}" ${files_${group}})
  foreach(into ${group} merged)
    file(MAKE_DIRECTORY ${WORK}/unpacked/${into})
    run("unpacking ${archive}"
        ${CMAKE_COMMAND} -E chdir ${WORK}/unpacked/${into} ${CMAKE_COMMAND} -E tar xzf ${archive})
  endforeach()
endforeach()
set(device ${WORK}/unpacked/device/${base})
set(host_tools ${WORK}/unpacked/host-tools/${base})
expect_stripped(${device}/${LIBDIR}/commonClass.so TRUE)
foreach(f ${LIBDIR}/commonclass/host/libqelt-m-common.so ${LIBDIR}/commonclass/host/libqelt-drv-soc.so ${BINDIR}/qjs)
  expect_stripped(${host_tools}/${f} TRUE)
endforeach()
expect_tree("both archives unpacked" ${WORK}/unpacked/merged/${base}
  ${files_default} ${files_standin} ${files_tools})
smoke(${WORK}/unpacked/merged/${base})
selftest(${WORK}/unpacked/merged/${base})
message(STATUS "install layout, host install, --strip and the archives ${archives}: ok")
