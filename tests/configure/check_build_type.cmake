# The build type a distribution gives is the one used. Configures the
# project module-only, against the build's engine headers, with CFLAGS and
# CXXFLAGS -Os, and reads the compile commands:
#   empty    -DCMAKE_BUILD_TYPE= (Debian's None, OE's cmake class): every
#            compile has -Os and no other -O or -g;
#   unset    no build type given: RelWithDebInfo, the project's default.
# Variables: SOURCE_DIR (the project's), WORK, GENERATOR and MAKE_PROGRAM
# (the outer build's), C_COMPILER, CXX_COMPILER, QUICKJS_HEADERS (a folder
# holding quickjs.h).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})

function(configure name)  # configure(name cmake-args...) -> the build type, the commands
  set(dir ${WORK}/${name})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=CMAKE_BUILD_TYPE CFLAGS=-Os CXXFLAGS=-Os
            ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G "${GENERATOR}"
            -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
            -DCOMMONCLASS_MODULE_ONLY=ON -DQUICKJS_SOURCE_DIR=${QUICKJS_HEADERS} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the configure failed:\n${stdout}${stderr}")
  endif()
  file(STRINGS ${dir}/CMakeCache.txt type REGEX "^CMAKE_BUILD_TYPE:")
  string(REGEX REPLACE "^[^=]*=" "" type "${type}")
  set(type "${type}" PARENT_SCOPE)
  file(READ ${dir}/compile_commands.json json)
  string(JSON n LENGTH "${json}")
  if(n EQUAL 0)
    message(FATAL_ERROR "${name}: no compile commands in ${dir}")
  endif()
  set(commands "")
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    string(JSON command GET "${json}" ${i} command)
    list(APPEND commands "${command}")
  endforeach()
  set(commands "${commands}" PARENT_SCOPE)
endfunction()

configure(empty -DCMAKE_BUILD_TYPE=)
if(NOT type STREQUAL "")
  message(FATAL_ERROR "empty: the build type became \"${type}\"")
endif()
foreach(command IN LISTS commands)
  if(NOT command MATCHES " -Os( |$)")
    message(FATAL_ERROR "empty: a compile without the caller's -Os:\n${command}")
  endif()
  string(REGEX MATCHALL " -(O[^s ]*|g[0-9]?|g(gdb|dwarf)[^ ]*)( |$)" others "${command}")
  if(others)
    message(FATAL_ERROR "empty: a compile with ${others} besides the caller's -Os:\n${command}")
  endif()
endforeach()
message(STATUS "empty: ok")

configure(unset)
if(NOT type STREQUAL "RelWithDebInfo")
  message(FATAL_ERROR "unset: the build type is \"${type}\", not the default RelWithDebInfo")
endif()
message(STATUS "unset: ok")
