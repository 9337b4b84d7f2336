# Stops the self-test with SIGTERM while a method hangs (HANG, the preloaded
# broken device whose getFreecpu hangs and makes the file SELFTEST_HANG_MARK
# names as it begins) and checks that it ended its child, removed its
# temporary folder, printed its JSON document with the error and the results
# so far, and exited 143.
# Variables: QJS, SCRIPT, MODULE, ARGS, HANG, CROSS (preload through qemu),
# SANITIZE, WORK (a folder of this test's own, made afresh).
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp)
set(mark ${WORK}/hanging)
if(CROSS)
  set(preload "QEMU_SET_ENV=LD_PRELOAD=${HANG}")
else()
  set(preload "LD_PRELOAD=${HANG}")
endif()
set(env TMPDIR=${WORK}/tmp SELFTEST_HANG_MARK=${mark} ${preload})
if(SANITIZE)
  list(APPEND env "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:verify_asan_link_order=0")
endif()
# The shell starts it in the background, waits (at most a minute) for the
# hang to begin, and sends SIGTERM; the time limit is far beyond the wait.
set(command "")
foreach(word env ${env} ${QJS} ${SCRIPT} ${ARGS} --json --timeout 600 ${MODULE})
  string(REPLACE "'" "'\\''" word "${word}")
  string(APPEND command " '${word}'")
endforeach()
set(driver "
  ${command} >'${WORK}/out' 2>'${WORK}/err' &
  pid=$!
  i=0
  while [ ! -e '${mark}' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
  [ -e '${mark}' ] || { kill -KILL $pid; echo 'the hang never began'; exit 3; }
  kill -TERM $pid
  wait $pid
  echo \"status $?\"
")
execute_process(COMMAND sh -c "${driver}" RESULT_VARIABLE rc OUTPUT_VARIABLE said
  TIMEOUT 300)
file(READ ${WORK}/out out)
file(READ ${WORK}/err err)
if(NOT rc EQUAL 0 OR NOT said MATCHES "status ([0-9]+)")
  message(FATAL_ERROR "the driver failed (${rc}): ${said}\n${out}\n${err}")
endif()
set(status ${CMAKE_MATCH_1})
if(NOT status EQUAL 143)
  message(FATAL_ERROR "the self-test exited with ${status} on SIGTERM, expected 143:\n${out}\n${err}")
endif()
file(GLOB left ${WORK}/tmp/*)
if(left)
  message(FATAL_ERROR "the self-test left behind on SIGTERM: ${left}")
endif()
string(JSON error ERROR_VARIABLE json_error GET "${out}" error)
if(json_error OR NOT error MATCHES "SIGTERM")
  message(FATAL_ERROR "no JSON document with the error on SIGTERM (${json_error}):\n${out}\n${err}")
endif()
# The methods before the hang were reported; the hanging one was not.
string(JSON first ERROR_VARIABLE json_error GET "${out}" results 0 method)
if(json_error OR NOT first STREQUAL "getUptime" OR out MATCHES "\"getFreecpu\"")
  message(FATAL_ERROR "the results before the hang are not those reported:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "stopped by SIGTERM as expected: ${error}")
