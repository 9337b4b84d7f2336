# Runs a test script of the scripts' test helper (testing.mjs) and checks
# its TAP output, its exit status and that it left nothing behind.
# Variables: QJS (the command running qjs, the emulator included), SCRIPT,
# ARG (the script's argument), WORK (a folder of this test's own), EXPECT
# (exit status), OUTPUT (the whole expected stdout, <WORK> standing for WORK).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/tmp/outside)
file(WRITE ${WORK}/tmp/outside/keep "")
execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${WORK}/tmp
    QELT_HOST_SCENARIO=${WORK}/outer.json QELT_HOST_TRACE=${WORK}/outer.jsonl
    ${QJS} ${SCRIPT} ${ARG}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(what "${SCRIPT} (status ${rc})\n--- stdout:\n${out}--- stderr:\n${err}")
if(NOT rc STREQUAL EXPECT)
  message(FATAL_ERROR "expected exit status ${EXPECT}: ${what}")
endif()
string(REPLACE "<WORK>" "${WORK}" OUTPUT "${OUTPUT}")
if(NOT out STREQUAL OUTPUT)
  message(FATAL_ERROR "expected stdout:\n${OUTPUT}\ngot: ${what}")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES true RELATIVE ${WORK}/tmp ${WORK}/tmp/*)
if(NOT left STREQUAL "outside;outside/keep")
  message(FATAL_ERROR "left in TMPDIR: ${left} (expected only outside/keep): ${what}")
endif()
# No device operation ran outside the cases.
if(EXISTS ${WORK}/outer.jsonl)
  message(FATAL_ERROR "an operation was traced outside the cases: ${what}")
endif()
