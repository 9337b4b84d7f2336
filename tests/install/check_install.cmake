# Checks the install layout and the packages of a build:
#   - the default install and each component install hold exactly their
#     files, where cmake/Install.cmake says they land, the project's licence
#     with the module and the stand-in, QuickJS's with qjs; the module's
#     component, a device image's, holds no self-test;
#   - a device image of the module and the self-test components, with the
#     device libraries in <libdir>: the self-test finds the module and passes;
#   - no install puts a libqelt-* file directly in the library folder, where
#     it would replace the device maker's library;
#   - the module's RUNPATH is $ORIGIN alone, installed and in the device
#     archive;
#   - a host install (default + standin + tools) works: a consumer project
#     finds it with find_package and links the AES library, and its qjs loads
#     its module, which finds the stand-in through the links beside it, and
#     runs the installed self-test;
#   - a consumer compiled with pkg-config's flags links the AES library from
#     a DESTDIR stage (PKG_CONFIG_SYSROOT_DIR) and from the unpacked device
#     archive (whose .pc files name their folders relative to themselves);
#   - one application script (APP), installed as <libdir>/myapp/main.mjs,
#     runs unchanged in the host install, in a device's tree (the module
#     from the default install, the device libraries in <libdir>) and from a
#     folder that links <libdir>/qjs;
#   - --strip strips the module, the stand-in and qjs;
#   - CPack makes the device, the self-test and the host-tools archives with
#     exactly their files, stripped, and the three unpacked together give a
#     working host tree (its self-test passes).
#
# Variables: BUILD, WORK, SOURCE (the consumer project), APP (the application
# script), TOOLCHAIN, EMULATOR, CPACK, READELF, CC and PKG_CONFIG (for the
# pkg-config consumer), TYPES (the source's types/ folder), LIBDIR, BINDIR,
# INCLUDEDIR, DATADIR (the GNUInstallDirs folders), VERSION and ARCH (in the
# archives' names), LICENSE and QUICKJS_LICENSE (the licence files).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
if(NOT PKG_CONFIG)
  message(FATAL_ERROR "pkg-config was not found when the build was configured (Debian: pkgconf)")
endif()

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
set(module ${LIBDIR}/qjs/commonClass.so)
set(files_module ${module}
  ${DATADIR}/doc/commonclass/LICENSE ${DATADIR}/doc/commonclass/QuickJS-LICENSE)
set(files_selftest ${DATADIR}/commonclass/selftest.mjs)
set(files_devel ${INCLUDEDIR}/commonclass/aes128.h ${INCLUDEDIR}/commonclass/qelt_device.h
  ${LIBDIR}/libcommonclass-aes128.a
  ${LIBDIR}/pkgconfig/commonclass.pc ${LIBDIR}/pkgconfig/commonclass-aes128.pc
  ${config}/commonclassConfig.cmake ${config}/commonclassConfigVersion.cmake
  ${config}/commonclassTargets.cmake ${config}/commonclassTargets-*.cmake ${types})
set(files_standin ${LIBDIR}/commonclass/host/libqelt-m-common.so ${LIBDIR}/commonclass/host/libqelt-drv-soc.so
  ${LIBDIR}/qjs/libqelt-m-common.so ${LIBDIR}/qjs/libqelt-drv-soc.so
  ${config}/commonclassHostTargets.cmake ${config}/commonclassHostTargets-*.cmake
  ${DATADIR}/commonclass/scenario.schema.json ${DATADIR}/commonclass/testing.mjs
  ${DATADIR}/doc/commonclass/LICENSE)
set(files_tools ${BINDIR}/qjs ${DATADIR}/doc/commonclass/QuickJS-LICENSE)
set(files_default ${files_module} ${files_selftest} ${files_devel})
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

# ELF files: stripped or not.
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

# What the archives carry: ELF files stripped and without the compilers'
# notes (.comment), static libraries without debugging sections or notes.
function(expect_packaged file)
  execute_process(COMMAND ${READELF} -S -W ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE sections)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf -S ${file} failed")
  endif()
  if(file MATCHES "\\.a$")
    set(unwanted "\\.debug_[a-z]+|\\.comment")
  else()
    set(unwanted "\\.symtab|\\.debug_[a-z]+|\\.comment")
  endif()
  string(REGEX MATCHALL "${unwanted}" found "${sections}")
  if(found)
    list(REMOVE_DUPLICATES found)
    message(FATAL_ERROR "${file} is packaged with ${found}")
  endif()
endfunction()

# The module's RUNPATH: $ORIGIN alone, on a device as in a host install.
function(expect_runpath file)
  execute_process(COMMAND ${READELF} -d ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE dyn)
  if(NOT rc EQUAL 0 OR NOT dyn MATCHES "\\(RUNPATH\\)[^\n]*\\[\\$ORIGIN\\]\n")
    message(FATAL_ERROR "${file}: the RUNPATH is not $ORIGIN alone:\n${dyn}")
  endif()
endfunction()

# A script in which the installed qjs imports the installed module, which
# needs the stand-in.
function(smoke prefix)
  file(WRITE ${prefix}/../smoke.mjs
    "import { commonClass } from '${prefix}/${module}';\n"
    "const c = new commonClass();\n"
    "if (c.calculateBcc([1, 2]) !== 3 || typeof c.getUptime() !== 'number') throw new Error('bad');\n")
  execute_process(COMMAND ${EMULATOR} ${prefix}/${BINDIR}/qjs ${prefix}/../smoke.mjs
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the qjs of ${prefix} does not load its module (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# A consumer compiled by CC with pkg-config's flags from the .pc files in
# pcdir (env: more variables for pkg-config), and run.
function(pkg_config_consumer what pcdir)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pcdir} PKG_CONFIG_PATH= ${ARGN}
      ${PKG_CONFIG} --cflags --libs commonclass-aes128 commonclass
    RESULT_VARIABLE rc OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what}: pkg-config --cflags --libs commonclass-aes128 commonclass failed:\n${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY ${WORK}/pkg-config)
  run("${what}: ${CC} consumer.c ${flags}" ${CC} ${SOURCE}/consumer.c ${flags} -o ${WORK}/pkg-config/${what})
  run("${what}: the consumer" ${EMULATOR} ${WORK}/pkg-config/${what})
endfunction()

# A pkg-config variable of the commonclass.pc in pcdir.
function(pkg_config_variable out pcdir name)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${pcdir} PKG_CONFIG_PATH=
      PKG_CONFIG_SYSROOT_DIR= ${PKG_CONFIG} --variable=${name} commonclass
    RESULT_VARIABLE rc OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pkg-config --variable=${name} commonclass failed in ${pcdir}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The application script, installed as <prefix>/<libdir>/myapp/main.mjs or
# at script, run by qjs from elsewhere (env: the environment).
function(run_app what qjs script)
  configure_file(${APP} ${script} COPYONLY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN} ${EMULATOR} ${qjs} ${script}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "app: ok\n")
    message(FATAL_ERROR "the application script ${what} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# The installed self-test, run as a device integrator runs it (no argument):
# it must find the module of the same install and pass (env: the
# environment). Under an emulator (qemu-user, no binfmt) its child
# processes need the emulator too: --qjs gives the whole command.
function(selftest prefix)
  set(children "")
  if(EMULATOR)
    list(JOIN EMULATOR " " words)
    set(children --qjs "${words} ${prefix}/${BINDIR}/qjs")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${ARGN}
      ${EMULATOR} ${prefix}/${BINDIR}/qjs ${prefix}/${DATADIR}/commonclass/selftest.mjs ${children}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # It reports on stderr a temporary folder it could not remove.
  if(NOT rc EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "the self-test of ${prefix} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# The installed test helper runs a case against the installed stand-in and
# prints TAP.
function(testing_helper prefix)
  file(WRITE ${prefix}/../testing-case.mjs
    "import { commonClass } from '${prefix}/${module}';\n"
    "import { test, run, eq } from '${prefix}/${DATADIR}/commonclass/testing.mjs';\n"
    "test('uptime', { scenario: { uptime: 77 } }, () => eq(new commonClass().getUptime(), 77));\n"
    "run();\n")
  execute_process(COMMAND ${EMULATOR} ${prefix}/${BINDIR}/qjs ${prefix}/../testing-case.mjs
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "ok 1 - uptime\n1..1\n")
    message(FATAL_ERROR "the test helper of ${prefix} failed (${rc}):\n${out}\n${err}")
  endif()
endfunction()

# ---- each install on its own
install_into(${WORK}/default)
expect_tree("default install" ${WORK}/default ${files_default})
foreach(c module selftest devel standin tools)
  install_into(${WORK}/${c} ${c})
  expect_tree("component ${c}" ${WORK}/${c} ${files_${c}})
endforeach()
expect_stripped(${WORK}/module/${module} FALSE)

# ---- a device image with its self-test: the two components installed one
# after the other, the device libraries (here the build's stand-in) in the
# library folder, where the loader finds them, and a qjs.
set(image ${WORK}/image)
install_into(${image} module selftest)
expect_tree("components module and selftest" ${image} ${files_module} ${files_selftest})
foreach(lib libqelt-m-common.so libqelt-drv-soc.so)
  file(COPY ${BUILD}/${lib} DESTINATION ${image}/${LIBDIR})
endforeach()
file(COPY ${BUILD}/qjs DESTINATION ${image}/${BINDIR})
if(EMULATOR)
  selftest(${image} QEMU_SET_ENV=LD_LIBRARY_PATH=${image}/${LIBDIR})
else()
  selftest(${image} LD_LIBRARY_PATH=${image}/${LIBDIR})
endif()

# ---- a host install: everything
set(host ${WORK}/host/prefix)
install_into(${host} default standin tools)
expect_tree("host install" ${host} ${files_default} ${files_standin} ${files_tools})
expect_runpath(${host}/${module})
smoke(${host})
selftest(${host})
testing_helper(${host})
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

# ---- pkg-config, from a DESTDIR stage with the final prefix /usr
set(stage ${WORK}/stage)
run("DESTDIR install" ${CMAKE_COMMAND} -E env DESTDIR=${stage}
    ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr)
pkg_config_variable(prefix ${stage}/usr/${LIBDIR}/pkgconfig prefix)
pkg_config_variable(moduledir ${stage}/usr/${LIBDIR}/pkgconfig moduledir)
if(NOT prefix STREQUAL "/usr" OR NOT moduledir STREQUAL "/usr/${LIBDIR}/qjs"
   OR NOT EXISTS ${stage}${moduledir}/commonClass.so)
  message(FATAL_ERROR "the staged commonclass.pc gives prefix ${prefix} and moduledir ${moduledir}; "
                      "expected /usr and /usr/${LIBDIR}/qjs")
endif()
pkg_config_consumer(staged ${stage}/usr/${LIBDIR}/pkgconfig PKG_CONFIG_SYSROOT_DIR=${stage})

# ---- one application script, unchanged on the PC and on the device
# The PC: the host install, and a working folder with a link to its
# <libdir>/qjs beside the script's folder.
run_app("in the host install" ${host}/${BINDIR}/qjs ${host}/${LIBDIR}/myapp/main.mjs)
file(MAKE_DIRECTORY ${WORK}/checkout)
file(CREATE_LINK ${host}/${LIBDIR}/qjs ${WORK}/checkout/qjs SYMBOLIC)
run_app("beside a link to <libdir>/qjs" ${host}/${BINDIR}/qjs ${WORK}/checkout/src/main.mjs)
# The device: the stage is its /usr once the device libraries (here the
# build's stand-in) are in its library folder, which its loader searches.
foreach(lib libqelt-m-common.so libqelt-drv-soc.so)
  file(COPY ${BUILD}/${lib} DESTINATION ${stage}/usr/${LIBDIR})
endforeach()
file(COPY ${BUILD}/qjs DESTINATION ${stage}/usr/${BINDIR})
if(EMULATOR)
  set(library_path QEMU_SET_ENV=LD_LIBRARY_PATH=${stage}/usr/${LIBDIR})
else()
  set(library_path LD_LIBRARY_PATH=${stage}/usr/${LIBDIR})
endif()
run_app("in a device's tree" ${stage}/usr/${BINDIR}/qjs ${stage}/usr/${LIBDIR}/myapp/main.mjs
  ${library_path})

# ---- --strip
install_into(${WORK}/strip/prefix default standin tools STRIP)
foreach(f ${module} ${LIBDIR}/commonclass/host/libqelt-m-common.so
          ${LIBDIR}/commonclass/host/libqelt-drv-soc.so ${BINDIR}/qjs)
  expect_stripped(${WORK}/strip/prefix/${f} TRUE)
endforeach()
smoke(${WORK}/strip/prefix)

# ---- CPack: the three archives
run("cpack" ${CPACK} --config ${BUILD}/CPackConfig.cmake -B ${WORK}/cpack)
file(GLOB archives RELATIVE ${WORK}/cpack ${WORK}/cpack/*.tar.gz)
list(SORT archives)
set(base commonclass-${VERSION}-${ARCH})
set(groups device host-tools selftest)
set(expected ${groups})
list(TRANSFORM expected REPLACE "(.+)" "${base}-\\1.tar.gz")
if(NOT archives STREQUAL expected)
  message(FATAL_ERROR "cpack made ${archives}; expected ${expected}")
endif()
foreach(group ${groups})
  set(archive ${WORK}/cpack/${base}-${group}.tar.gz)
  run("tar tzf ${archive}" ${CMAKE_COMMAND} -E tar tzf ${archive})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tzf ${archive} OUTPUT_VARIABLE listing)
  string(REGEX MATCHALL "[^\n]+" entries "${listing}")
  list(FILTER entries EXCLUDE REGEX "/$")  # folders
  # The archives unpack into one folder, commonclass-<version>-<triple>/,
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
expect_packaged(${device}/${module})
expect_packaged(${device}/${LIBDIR}/libcommonclass-aes128.a)
expect_runpath(${device}/${module})
# The archive's .pc files hold wherever it is unpacked.
pkg_config_variable(moduledir ${device}/${LIBDIR}/pkgconfig moduledir)
if(NOT EXISTS ${moduledir}/commonClass.so)
  message(FATAL_ERROR "the device archive's commonclass.pc gives moduledir ${moduledir}, which has no commonClass.so")
endif()
pkg_config_consumer(archive ${device}/${LIBDIR}/pkgconfig)
foreach(f ${LIBDIR}/commonclass/host/libqelt-m-common.so ${LIBDIR}/commonclass/host/libqelt-drv-soc.so ${BINDIR}/qjs)
  expect_packaged(${host_tools}/${f})
endforeach()
expect_tree("the archives unpacked together" ${WORK}/unpacked/merged/${base}
  ${files_default} ${files_standin} ${files_tools})
smoke(${WORK}/unpacked/merged/${base})
selftest(${WORK}/unpacked/merged/${base})
testing_helper(${WORK}/unpacked/merged/${base})
message(STATUS "install layout, host install, consumers, the application script, --strip "
               "and the archives ${archives}: ok")
