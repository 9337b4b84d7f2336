# Warnings are errors only when COMMONCLASS_WERROR asks for it. Configures
# the project as a distribution does (module-only, against the build's
# engine headers), with CFLAGS and CXXFLAGS that give every compile a warning
# (a macro defined twice on the command line, so that no source has to hold
# one), and builds the AES library:
#   plain   -Wno-error among the flags, COMMONCLASS_WERROR not given: the
#           build succeeds and shows the warning;
#   werror  -DCOMMONCLASS_WERROR=ON and the same warning: the build fails on
#           it, which shows that the warning is one -Werror stops at.
# Variables: SOURCE_DIR (the project's), WORK, GENERATOR and MAKE_PROGRAM
# (the outer build's), C_COMPILER, CXX_COMPILER, QUICKJS_HEADERS (a folder
# holding quickjs.h).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
set(probe "-DCOMMONCLASS_WARNING_PROBE=1 -DCOMMONCLASS_WARNING_PROBE=2")

function(build_with name flags)  # build_with(name flags cmake-args...) -> rc, out
  set(dir ${WORK}/${name})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "CFLAGS=${flags}" "CXXFLAGS=${flags}"
            ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${dir} -G "${GENERATOR}"
            -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
            -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DCOMMONCLASS_MODULE_ONLY=ON -DQUICKJS_SOURCE_DIR=${QUICKJS_HEADERS} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: the configure failed:\n${stdout}${stderr}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${dir} --target aes128
    RESULT_VARIABLE rc OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${stdout}${stderr}" PARENT_SCOPE)
endfunction()

build_with(plain "-Wno-error ${probe}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "plain: a warning failed the build although -Werror was not asked for:\n${out}")
endif()
if(NOT out MATCHES "COMMONCLASS_WARNING_PROBE.*redefined")
  message(FATAL_ERROR "plain: the build showed no warning:\n${out}")
endif()
message(STATUS "plain: ok")

build_with(werror "${probe}" -DCOMMONCLASS_WERROR=ON)
if(rc EQUAL 0)
  message(FATAL_ERROR "werror: the build succeeded despite the warning:\n${out}")
endif()
if(NOT out MATCHES "COMMONCLASS_WARNING_PROBE.*redefined.*-Werror")
  message(FATAL_ERROR "werror: the build failed, but not on the warning:\n${out}")
endif()
message(STATUS "werror: ok")
