# Runs the build commands of docs/integrating.md as they stand, as a recipe
# would: a module-only cross build for arm-linux-gnueabihf with the project's
# toolchain file, the engine's header in a sysroot folder, installed with
# DESTDIR into a staging root and (components "module" and "selftest") a
# target root, with nothing on PATH but cmake, make and the cross toolchain,
# so that no qemu is found. Then checks
#   - that the build found no emulator and needed none;
#   - the target root holds exactly the files of the module's package, its
#     documents and the self-test's package, and the staging root every
#     package's, by the guide's Yocto file lists and its table of packages
#     (each file in exactly one);
#   - the module: an ARM module whose RUNPATH is $ORIGIN alone, whose
#     exports and needs are those of tests/check_dynamic_section.cmake, whose
#     segments are aligned for 4 KiB pages; the self-test and the .pc files
#     know the install's folders.
#
# Variables: SOURCE_DIR (the project's), WORK, QUICKJS_HEADERS (a folder
# holding quickjs.h), JOBS (build jobs).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
set(doc ${SOURCE_DIR}/docs/integrating.md)
set(triple arm-linux-gnueabihf)

find_program(cross_cxx ${triple}-g++)
if(NOT cross_cxx)
  message(STATUS "integrating-check: skipped (no ${triple}-g++; Debian: g++-${triple})")
  return()
endif()

file(READ ${doc} text)

# The fenced block after a marker line, or the first of a kind.
function(doc_block out marker fence)
  string(FIND "${text}" "${marker}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${doc} has no \"${marker}\"")
  endif()
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "```${fence}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${doc}: no ```${fence} block after \"${marker}\"")
  endif()
  string(LENGTH "```${fence}\n" skip)
  math(EXPR start "${start} + ${skip}")
  string(SUBSTRING "${rest}" ${start} -1 rest)
  string(FIND "${rest}" "\n```" end)
  string(SUBSTRING "${rest}" 0 ${end} block)
  set(${out} "${block}\n" PARENT_SCOPE)
endfunction()

# ---- the commands, with the variables a recipe has
doc_block(commands "runs the block below as it stands" "sh")
file(WRITE ${WORK}/commands.sh "${commands}")
file(MAKE_DIRECTORY ${WORK}/sysroot/usr/include/quickjs ${WORK}/bin)
file(COPY ${QUICKJS_HEADERS}/quickjs.h DESTINATION ${WORK}/sysroot/usr/include/quickjs)
# PATH as a recipe has it: cmake, make and the cross toolchain; no emulator.
find_program(make NAMES gmake make REQUIRED)
file(CREATE_LINK ${CMAKE_COMMAND} ${WORK}/bin/cmake SYMBOLIC)
file(CREATE_LINK ${make} ${WORK}/bin/make SYMBOLIC)
get_filename_component(cross_dir ${cross_cxx} DIRECTORY)
file(GLOB cross_tools ${cross_dir}/${triple}-*)
foreach(tool ${cross_tools})
  get_filename_component(name ${tool} NAME)
  file(CREATE_LINK ${tool} ${WORK}/bin/${name} SYMBOLIC)
endforeach()
set(build ${WORK}/build)
set(staging ${WORK}/staging)
set(target ${WORK}/target)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PATH=${WORK}/bin CMAKE_BUILD_PARALLEL_LEVEL=${JOBS}
          SRC=${SOURCE_DIR} BUILD=${build}
          TOOLCHAIN=${SOURCE_DIR}/cmake/toolchains/${triple}.cmake
          SYSROOT=${WORK}/sysroot STAGING=${staging} TARGET=${target}
          /bin/sh -e -x ${WORK}/commands.sh
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the commands of ${doc} failed (${rc}):\n${out}\n${err}")
endif()

file(STRINGS ${build}/CMakeCache.txt cache REGEX "^(COMMONCLASS_QEMU_PATH|CMAKE_READELF|CMAKE_NM):")
foreach(line ${cache})
  string(REGEX MATCH "^([A-Z_]+):[A-Z]+=(.*)$" _ "${line}")
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(COMMONCLASS_QEMU_PATH)
  message(FATAL_ERROR "the toolchain found ${COMMONCLASS_QEMU_PATH}, which is not on PATH")
endif()

# ---- the packages' files, by the Yocto recipe's lists
set(yocto_dirs "prefix=/usr" "libdir=/usr/lib" "includedir=/usr/include" "datadir=/usr/share"
  "docdir=/usr/share/doc")
doc_block(recipe "### A Yocto recipe" "bitbake")
string(REGEX MATCHALL "FILES:\\$\\{PN\\}(-[a-z]+)? = \"[^\"]*\"" lists "${recipe}")
if(NOT lists)
  message(FATAL_ERROR "${doc}: the Yocto recipe has no FILES lists")
endif()
set(packages "")
foreach(line ${lists})
  string(REGEX MATCH "^FILES:\\$\\{PN\\}(-[a-z]+)? = \"([^\"]*)\"$" _ "${line}")
  set(package "PN${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[^ ]+" patterns "${CMAKE_MATCH_2}")
  foreach(dir ${yocto_dirs})
    string(REGEX MATCH "^([a-z]+)=(.*)$" _ "${dir}")
    list(TRANSFORM patterns REPLACE "\\$\\{${CMAKE_MATCH_1}\\}" "${CMAKE_MATCH_2}")
  endforeach()
  list(APPEND packages ${package})
  set(files_${package} ${patterns})
endforeach()
foreach(package PN PN-selftest PN-doc)
  if(NOT package IN_LIST packages)
    string(REPLACE "PN" "\${PN}" name "${package}")
    message(FATAL_ERROR "${doc}: the Yocto recipe has no FILES:${name}")
  endif()
endforeach()

# The table's rows name each package's files too ("... (`${PN}-dev`) | `/usr/...`, ...").
string(REGEX MATCHALL "\n\\|[^|\n]*\\(`\\$\\{PN\\}[-a-z]*`\\) \\|[^|\n]*\\|" rows "${text}")
foreach(row ${rows})
  string(REGEX MATCH "\\(`\\$\\{PN\\}([-a-z]*)`\\) \\|([^|]*)\\|" _ "${row}")
  set(package "PN${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "`[^`]+`" paths "${CMAKE_MATCH_2}")
  list(TRANSFORM paths REPLACE "`" "")
  set(table_${package} ${paths})
endforeach()

# Files under root, as /usr/... paths.
function(tree out root)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(TRANSFORM found PREPEND /)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
# Whether path is a pattern's file or under its folder ("*" within a name).
function(covered out path pattern)
  string(REPLACE "." "\\." regex "${pattern}")
  string(REPLACE "*" "[^/]*" regex "${regex}")
  if(path MATCHES "^${regex}(/.*)?$")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
# Each file of root in exactly one of the packages, each pattern used.
function(expect_packages what root)
  tree(found ${root})
  foreach(package ${ARGN})
    foreach(list files table)
      foreach(pattern ${${list}_${package}})
        set(used FALSE)
        foreach(f ${found})
          covered(hit ${f} ${pattern})
          if(hit)
            set(used TRUE)
          endif()
        endforeach()
        if(NOT used)
          message(FATAL_ERROR "${what}: nothing installed for ${pattern} (${package}, ${list} of ${doc}); "
                              "the tree holds:\n  ${found}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  foreach(f ${found})
    foreach(list files table)
      set(owners "")
      foreach(package ${ARGN})
        foreach(pattern ${${list}_${package}})
          covered(hit ${f} ${pattern})
          if(hit)
            list(APPEND owners ${package})
          endif()
        endforeach()
      endforeach()
      list(REMOVE_DUPLICATES owners)
      list(LENGTH owners n)
      if(NOT n EQUAL 1)
        message(FATAL_ERROR "${what}: ${f} is in ${n} packages of the ${list} of ${doc} (${owners})")
      endif()
    endforeach()
  endforeach()
endfunction()
expect_packages("the target root (components module and selftest)" ${target} PN PN-selftest PN-doc)
expect_packages("the staging root" ${staging} ${packages})

# ---- the module
set(module ${target}/usr/lib/qjs/commonClass.so)
execute_process(COMMAND ${CMAKE_READELF} -h -d -l -W ${module} RESULT_VARIABLE rc OUTPUT_VARIABLE elf)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CMAKE_READELF} failed on ${module}")
endif()
if(NOT elf MATCHES "Machine: +ARM\n")
  message(FATAL_ERROR "${module} is not an ARM module:\n${elf}")
endif()
if(NOT elf MATCHES "\\(RUNPATH\\)[^\n]*\\[\\$ORIGIN\\]\n")
  message(FATAL_ERROR "${module}: the RUNPATH is not $ORIGIN alone:\n${elf}")
endif()
string(REGEX MATCHALL "\n +LOAD [^\n]+" loads "${elf}")
foreach(load ${loads})
  if(NOT load MATCHES " 0x1000$")
    message(FATAL_ERROR "${module}: a segment not aligned for 4 KiB pages:${load}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DMODULE=${module} -DNM=${CMAKE_NM} -DREADELF=${CMAKE_READELF}
    -P ${SOURCE_DIR}/tests/check_dynamic_section.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the dynamic section of ${module}:\n${out}\n${err}")
endif()
file(READ ${target}/usr/share/commonclass/selftest.mjs selftest)
if(NOT selftest MATCHES "\nconst INSTALLED_MODULE = \"\\.\\./\\.\\./lib/qjs/commonClass\\.so\";\n")
  message(FATAL_ERROR "the installed self-test does not look for ../../lib/qjs/commonClass.so")
endif()
foreach(pc commonclass commonclass-aes128)
  file(READ ${staging}/usr/lib/pkgconfig/${pc}.pc content)
  if(NOT content MATCHES "\nprefix=/usr\nlibdir=\\$\\{prefix\\}/lib\n")
    message(FATAL_ERROR "${pc}.pc does not name /usr and its lib folder:\n${content}")
  endif()
endforeach()
message(STATUS "the commands of docs/integrating.md: ok")
