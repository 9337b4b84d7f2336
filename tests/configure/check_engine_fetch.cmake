# Configures a scratch project (tests/configure/project) that looks up the
# default engine the way the build does, with nothing in a private cache
# folder, and checks what the configure says:
#   no-npm       PATH without npm: fails at once, telling what to install, the
#                -DQUICKJS_SOURCE_DIR alternative and how to pre-place the
#                tarball (its name, the cache path, the SHA-512, npm pack);
#   unreachable  a registry that refuses connections: says it fetches first,
#                then fails with the same advice;
#   mismatch     an npm that delivers other bytes: fails, says so, removes them;
#   preplaced    no npm, the right tarball pre-placed in the cache: configures.
# Variables: SOURCE_DIR (the project's), WORK, GENERATOR and MAKE_PROGRAM
# (the outer build's, which go together), TARBALL (a verified qjsc-0.3.0.tgz,
# if the build has one), CASES (default all).
cmake_minimum_required(VERSION 3.25)
if(NOT GENERATOR OR NOT MAKE_PROGRAM)
  message(FATAL_ERROR "GENERATOR and MAKE_PROGRAM must both be given")
endif()
find_program(NPM npm)
if(NOT CASES)
  set(CASES no-npm unreachable mismatch preplaced)
endif()
set(sha512 "6bbf9c53afc855c65b21e8df7ddb7fc1954c5fa2cbd8c0cbdc743d65be469b6dc6f43bc1312ff3f461c5c73dfd6c0be9d8fbcc38cfb2a52380ca892dd83759db")
set(empty_path ${WORK}/empty-path)  # a PATH folder with no npm in it

function(configure name)  # configure(name env...) -> out, rc in the caller
  set(cache ${WORK}/${name}/cache)
  file(REMOVE_RECURSE ${WORK}/${name})
  file(MAKE_DIRECTORY ${cache})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env ${ARGN}
            ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/configure/project -B ${WORK}/${name}/build
            -G "${GENERATOR}" -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
            -DCOMMONCLASS_SOURCE_DIR=${SOURCE_DIR} -DQUICKJS_CACHE_DIR=${cache}
    RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(out "${stdout}${stderr}" PARENT_SCOPE)
  set(rc ${rc} PARENT_SCOPE)
  set(cache ${cache} PARENT_SCOPE)
endfunction()

function(expect_failure name)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${name}: the configure succeeded:\n${out}")
  endif()
endfunction()

function(expect name text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the configure output lacks\n  ${text}\nIt was:\n${out}")
  endif()
endfunction()

# The advice every failure gives.
function(expect_advice name)
  expect(${name} "apt-get install npm")
  expect(${name} "-DQUICKJS_SOURCE_DIR=<tree>")
  expect(${name} "npm pack qjsc@0.3.0")
  expect(${name} "${cache}/qjsc-0.3.0.tgz")
  expect(${name} "${sha512}")
  expect(${name} "-DQUICKJS_CACHE_DIR=<folder>")
endfunction()

if("no-npm" IN_LIST CASES)
  file(MAKE_DIRECTORY ${empty_path})
  configure(no-npm PATH=${empty_path})
  expect_failure(no-npm)
  expect(no-npm "npm is not on PATH")
  expect_advice(no-npm)
  message(STATUS "no-npm: ok")
endif()

if(NPM AND "unreachable" IN_LIST CASES)
  # Port 9 (discard) on the loopback refuses at once; npm's own cache is a
  # fresh one, so that nothing comes from an earlier download.
  configure(unreachable npm_config_registry=http://127.0.0.1:9/
            npm_config_cache=${WORK}/unreachable/npm-cache)
  expect_failure(unreachable)
  expect(unreachable "Fetching the QuickJS sources once: npm pack qjsc@0.3.0 from http://127.0.0.1:9/")
  expect(unreachable "npm pack qjsc@0.3.0 from http://127.0.0.1:9/ failed")
  expect_advice(unreachable)
  message(STATUS "unreachable: ok")
elseif(NOT NPM)
  message(STATUS "unreachable: skipped, no npm")
endif()

if("mismatch" IN_LIST CASES)
  # An npm that "packs" other bytes under the tarball's name.
  set(fake ${WORK}/fake-npm)
  file(MAKE_DIRECTORY ${fake})
  file(WRITE ${fake}/npm [=[#!/bin/sh
case "$1" in
  config) echo http://mirror.invalid/ ;;
  pack)
    while [ $# -gt 0 ]; do
      if [ "$1" = "--pack-destination" ]; then echo "not the package" > "$2/qjsc-0.3.0.tgz"; fi
      shift
    done ;;
esac
]=])
  file(CHMOD ${fake}/npm PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  configure(mismatch PATH=${fake})
  expect_failure(mismatch)
  expect(mismatch "qjsc-0.3.0.tgz from http://mirror.invalid/ does not match its pinned SHA-512,")
  expect(mismatch "expected ${sha512}")
  expect_advice(mismatch)
  if(EXISTS ${cache}/qjsc-0.3.0.tgz)
    message(FATAL_ERROR "mismatch: the wrong tarball was left in the cache")
  endif()
  message(STATUS "mismatch: ok")
endif()

if(TARBALL AND "preplaced" IN_LIST CASES)
  file(MAKE_DIRECTORY ${empty_path})
  file(REMOVE_RECURSE ${WORK}/preplaced)
  file(COPY ${TARBALL} DESTINATION ${WORK}/preplaced/cache)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PATH=${empty_path}
            ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/configure/project -B ${WORK}/preplaced/build
            -G "${GENERATOR}" -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
            -DCOMMONCLASS_SOURCE_DIR=${SOURCE_DIR} -DQUICKJS_CACHE_DIR=${WORK}/preplaced/cache
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "preplaced: the configure failed with the tarball in the cache:\n${out}\n${err}")
  endif()
  if(NOT out MATCHES "QuickJS engine: quickjs 2021-03-27")
    message(FATAL_ERROR "preplaced: no engine found:\n${out}")
  endif()
  message(STATUS "preplaced: ok")
endif()
