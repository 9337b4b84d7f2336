# Checks selftest.mjs --record: the scenario it writes, and that the host
# stand-in replaying it (QELT_HOST_SCENARIO) answers as the device did.
#   CASE scenario:   a device given by the scenario SOURCE (known counters,
#                    disks and ids; its free CPU fails) and commands run on
#                    the machine: the file is EXPECTED but for its
#                    description, what failed or could not be kept is left
#                    out and named in the report, each command ran once,
#                    the old file was replaced whole and no temporary file
#                    is left; a replay answers every recorded method as
#                    recorded and runs no command.
#   CASE machine:    this machine, no scenario: a replay answers as
#                    recorded, and the recording holds what the machine
#                    answers (the numbers that do not change between runs).
#   CASE unwritable: FILE in a folder that does not exist, or a folder:
#                    exit 2 with a message naming it, before any command
#                    runs, and no file made.
# Every file written is checked against the schema when PYTHON (a Python
# with jsonschema) is given, with check_scenario_schema.py.
#
# Variables: CASE, QJS (the command running qjs, the emulator included),
# SCRIPT, CHILDREN (options for the self-test's child processes: --qjs under
# an emulator), ANSWERS (scenario_answers.mjs), MODULE, WORK (a folder of its
# own, emptied first), SOURCE, EXPECTED, PYTHON, SCHEMA_CHECK, SCHEMA, CASES.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# run(<env> -- <args>...): runs qjs in WORK; sets rc, out, err, what.
function(run)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "ENV;ARGS")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${arg_ENV} ${QJS} ${arg_ARGS}
    WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(what "${arg_ARGS} (${arg_ENV})" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/json_member.cmake)

function(validate file)
  if(NOT PYTHON)
    message(STATUS "no Python with jsonschema: ${file} not checked against the schema")
    return()
  endif()
  execute_process(COMMAND ${PYTHON} ${SCHEMA_CHECK} ${SCHEMA} ${CASES} ${file}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${file} is not valid against the schema:\n${out}${err}")
  endif()
endfunction()

# The lines runs.txt holds: the commands that wrote to it.
function(runs var)
  set(n 0)
  if(EXISTS ${WORK}/runs.txt)
    file(STRINGS ${WORK}/runs.txt lines)
    list(LENGTH lines n)
  endif()
  set(${var} ${n} PARENT_SCOPE)
endfunction()

# The stand-in replaying FILE answers what FILE says (QELT_HOST_STRICT: a
# file it cannot use ends the run).
function(check_replay file)
  file(READ ${file} recorded)
  string(JSON recorded REMOVE "${recorded}" description)
  run(ENV QELT_HOST_SCENARIO=${file} QELT_HOST_STRICT=1 ARGS ${ANSWERS} ${MODULE} ${file})
  string(JSON same ERROR_VARIABLE error EQUAL "${out}" "${recorded}")
  if(NOT rc EQUAL 0 OR error OR NOT same)
    message(FATAL_ERROR "the replay of ${file} answers otherwise (${rc} ${error}):\n${out}\n${err}\n"
                        "recorded:\n${recorded}")
  endif()
endfunction()

set(big "yes 0123456789 | head -c 1100000")
set(nul "printf 'a\\000b'")
if(CASE STREQUAL "scenario")
  set(file ${WORK}/recorded.json)
  # An older file, replaced whole.
  file(WRITE ${file} "{\"uptime\": 1, \"description\": \"an older recording, longer than the new one ${big}${big}${big}${big}${big}${big}\"}\n")
  file(READ ${EXPECTED} expected)
  member(first "${expected}" commands 0 command)
  member(second "${expected}" commands 1 command)
  run(ENV QELT_HOST_SCENARIO=${SOURCE} ARGS ${SCRIPT} ${CHILDREN} --json --record recorded.json
    --disk / --disk /data --disk /data/agent --disk /data/ --disk nowhere
    --command ${first} --command ${second} --command ${big} --command ${nul} --command ${first}
    ${MODULE})
  # The checks run after the recording, and getFreecpu fails them.
  member(result "${out}" results 5 result)
  if(NOT rc EQUAL 1 OR NOT result STREQUAL "fail")
    message(FATAL_ERROR "${what} exited with ${rc} (getFreecpu: ${result}), expected 1:\n${out}\n${err}")
  endif()
  member(where "${out}" record file)
  if(NOT where STREQUAL "recorded.json")
    message(FATAL_ERROR "${what}: the report says the scenario went to \"${where}\"")
  endif()
  # Each note names what was left out; nothing else was.
  string(JSON count LENGTH "${out}" record notes)
  set(notes "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    member(note "${out}" record notes ${i})
    string(APPEND notes "${note}\n")
  endforeach()
  foreach(pattern "getFreecpu\\(\\) gave -1" "getTotaldisk\\(\"nowhere\"\\) gave -1"
                  "getFreedisk\\(\"nowhere\"\\) gave -1" "head -c 1100000.*over the 1048576 bytes"
                  "a\\\\\\\\000b.*no exit status")
    if(NOT notes MATCHES "${pattern}[^\n]*: not recorded\n")
      message(FATAL_ERROR "${what}: no note matching \"${pattern}\":\n${notes}")
    endif()
  endforeach()
  if(NOT count EQUAL 5)
    message(FATAL_ERROR "${what}: ${count} notes, expected 5:\n${notes}")
  endif()
  runs(n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${what}: the first command ran ${n} times, expected once")
  endif()
  file(GLOB left RELATIVE ${WORK} ${WORK}/* ${WORK}/.*)
  list(SORT left)
  if(NOT left STREQUAL "recorded.json;runs.txt")
    message(FATAL_ERROR "${what}: left in its folder: ${left}")
  endif()
  # The file, keys in order and as laid out, but for the description.
  file(READ ${file} text)
  set(description_regex "\n  \"description\": \"([^\"\n]*)\",\n")
  if(NOT text MATCHES "${description_regex}")
    message(FATAL_ERROR "${file} has no description line:\n${text}")
  endif()
  set(description "${CMAKE_MATCH_1}")
  if(NOT description MATCHES "^Recorded by the commonClass self-test.* at [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T.*, module .*commonClass[^ ]*\\.so")
    message(FATAL_ERROR "${file}: the description does not say where it came from: ${description}")
  endif()
  string(REGEX REPLACE "${description_regex}" "\n  \"description\": \"<description>\",\n" text "${text}")
  if(NOT text STREQUAL expected)
    message(FATAL_ERROR "${file} is not ${EXPECTED}:\n${text}")
  endif()
  validate(${file})
  check_replay(${file})
  runs(n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "the replay ran the first command (${n} runs in all)")
  endif()
  message(STATUS "recorded as expected: ${description}")
elseif(CASE STREQUAL "machine")
  set(file ${WORK}/machine.json)
  set(commands "echo machine: $((6 * 7))" "printf 'no newline' && exit 7")
  set(args "")
  foreach(command ${commands})
    list(APPEND args --command ${command})
  endforeach()
  run(ARGS ${SCRIPT} ${CHILDREN} --record machine.json --disk / --disk ${WORK} ${args} ${MODULE})
  if(NOT rc MATCHES "^[01]$" OR NOT out MATCHES "\ndevice scenario written to machine.json\n")
    message(FATAL_ERROR "${what} exited with ${rc}:\n${out}\n${err}")
  endif()
  validate(${file})
  check_replay(${file})
  # What the machine answers now: the same, for what does not change.
  run(ARGS ${ANSWERS} ${MODULE} ${file})
  set(now "${out}")
  file(READ ${file} recorded)
  foreach(key "totalmem" "disks;/;total" "disks;${WORK};total" "chipId" "uuid" "mac" "commands")
    member(a "${recorded}" ${key})
    member(b "${now}" ${key})
    # GET gives a string's text, and a number, object or array as JSON.
    string(JSON type TYPE "${recorded}" ${key})
    if(type STREQUAL "STRING")
      string(COMPARE EQUAL "${a}" "${b}" same)
    else()
      string(JSON same EQUAL "${a}" "${b}")
    endif()
    if(NOT same)
      message(FATAL_ERROR "${file}: ${key} is ${a}, the machine answers ${b}")
    endif()
  endforeach()
  member(output "${recorded}" commands 0 output)
  member(status "${recorded}" commands 1 status)
  if(NOT output STREQUAL "machine: 42\n" OR NOT status EQUAL 7)
    message(FATAL_ERROR "${file}: the commands' answers are wrong:\n${recorded}")
  endif()
  message(STATUS "this machine recorded and replayed")
else()
  foreach(file "${WORK}/no-such-dir/recorded.json" "${WORK}")
    foreach(json "" "--json")
      run(ARGS ${SCRIPT} ${CHILDREN} ${json} --record ${file} --command "echo ran >> runs.txt" ${MODULE})
      if(json)
        member(message "${out}" error)
      else()
        set(message "${err}")
      endif()
      if(NOT rc EQUAL 2 OR NOT message MATCHES "cannot write ${file}: ")
        message(FATAL_ERROR "${what} exited with ${rc}, expected 2 and a message naming ${file}:\n"
                            "${out}\n${err}")
      endif()
      file(GLOB left RELATIVE ${WORK} ${WORK}/* ${WORK}/.*)
      if(left)
        message(FATAL_ERROR "${what} left ${left} (the command ran, or a file was made)")
      endif()
    endforeach()
  endforeach()
  message(STATUS "refused: ${message}")
endif()
