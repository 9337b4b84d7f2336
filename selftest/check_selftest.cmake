# Runs selftest.mjs against a module and checks what it reports:
#   - its exit status is EXPECT (0 all passed, 1 something failed, 2 it
#     could not run);
#   - with --json it prints one JSON document: "module" (its path and the
#     version VERSION), "engine", "libraries" (the device libraries the
#     child loaded, the build's stand-in: "standin" true), and for 0 and 1
#     an entry per method of its TESTS table, in that order, each with
#     "method", "result" ("pass", "fail", "warn" or "skip"), "kind"
#     ("contract" or "convention", which a warning must be), "ms" and,
#     unless it passed, a "reason"; a failure names the device
#     "operations"; exactly the methods in FAILING fail and those its table
#     skips are skipped, those in WARNING warn (a convention of the
#     stand-in's the device answered otherwise); the summary counts them.
#     For 2, "error" and no results;
#   - CHILD_FAILS's reason (its child crashed, exited or timed out) matches
#     the regular expression REASON;
#   - no run leaves a commonclass-selftest-* folder behind in its TMPDIR
#     (one this check makes);
#   - a method of the module that TESTS lacks comes after them, failed as
#     unchecked: with COMPLETE that fails this check, naming the method;
#     otherwise it is left to that check (so that one test fails for it,
#     not every one) and only the exit status it causes is allowed;
#   - with TABLE set, its table (without --json) has a row per method with
#     the same results and the summary line;
#   - when it ran, it wrote nothing to stderr (which is where it reports a
#     temporary folder it could not remove), unless STDERR is set.
#
# Variables: QJS (the command running qjs, the emulator included), SCRIPT,
# MODULE, EXPECT, FAILING and WARNING (method names), ENV (VAR=value
# settings for the run), ARGS (options given to every run), SCENARIO_LIBS (when set: the
# stand-in libraries, which must read
# QELT_HOST_SCENARIO, else the check is skipped), TABLE (check the table
# too), COMPLETE (fail for a method TESTS lacks), SANITIZE (ASan build),
# STDERR, CHILD_FAILS, REASON, VERSION (above).
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/selftest_table.cmake)
selftest_table(${SCRIPT} methods expected_skipped)
# The reason the self-test gives a method of the module it has no check for.
set(unchecked_reason "the self-test has no check for it")

if(SCENARIO_LIBS)
  set(reads_scenarios FALSE)
  foreach(lib ${SCENARIO_LIBS})
    file(STRINGS ${lib} hits REGEX "QELT_HOST_SCENARIO" LIMIT_COUNT 1)
    if(hits)
      set(reads_scenarios TRUE)
    endif()
  endforeach()
  if(NOT reads_scenarios)
    message("selftest-check: skipped: the stand-in does not read QELT_HOST_SCENARIO")
    return()
  endif()
endif()

# A TMPDIR of this check's own, to see that no temporary folder is left.
string(SHA1 tmp_name "${MODULE};${ENV};${ARGS};${FAILING}")
string(SUBSTRING "${tmp_name}" 0 12 tmp_name)
set(tmpdir ${CMAKE_CURRENT_BINARY_DIR}/check-tmp/${tmp_name})
file(REMOVE_RECURSE ${tmpdir})
file(MAKE_DIRECTORY ${tmpdir})
set(env ${ENV} TMPDIR=${tmpdir})
if(SANITIZE AND ENV MATCHES "LD_PRELOAD=")
  # ASan wants its runtime first among the loaded libraries; a preloaded
  # library comes before it.
  list(APPEND env "ASAN_OPTIONS=$ENV{ASAN_OPTIONS}:verify_asan_link_order=0")
endif()

# Its stdin holds a line, as a caller's may: a command the module should
# give end of input but that gets the caller's stdin reads it (and a
# terminal never makes it wait).
function(run_selftest)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${QJS} ${SCRIPT} ${ARGS} ${ARGN} ${MODULE}
    INPUT_FILE ${CMAKE_CURRENT_LIST_DIR}/caller-stdin.txt
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(what "selftest.mjs ${ARGS} ${ARGN} ${MODULE} (${env})")
  # A method TESTS lacks fails the run as a whole; which methods failed,
  # and why, is checked below.
  set(allowed "${EXPECT}")
  if(EXPECT EQUAL 0 AND out MATCHES "${unchecked_reason}")
    set(allowed 1)
  endif()
  if(NOT rc STREQUAL "${allowed}")
    message(FATAL_ERROR "${what} exited with ${rc}, expected ${EXPECT}:\n${out}\n${err}")
  endif()
  # Nothing on stderr when it ran: no command's output, no reboot notice,
  # no temporary folder left behind. Under qemu the commands' shell is the
  # build machine's, whose loader cannot preload a library of the target and
  # says so: that line is no fault of the self-test.
  string(REGEX REPLACE "ERROR: ld\\.so: object '[^']*' from LD_PRELOAD cannot be preloaded[^\n]*\n" ""
         err "${err}")
  if(NOT EXPECT EQUAL 2 AND NOT STDERR AND NOT err STREQUAL "")
    message(FATAL_ERROR "${what} wrote to stderr:\n${err}")
  endif()
  file(GLOB left ${tmpdir}/commonclass-selftest-*)
  if(left)
    message(FATAL_ERROR "${what} left its temporary folder behind: ${left}\n${out}\n${err}")
  endif()
  set(rc "${rc}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(what "${what}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/json_member.cmake)

# ---- --json
run_selftest(--json)
string(JSON kind ERROR_VARIABLE error TYPE "${out}")
if(error OR NOT kind STREQUAL "OBJECT")
  message(FATAL_ERROR "${what} printed no JSON object (${error}):\n${out}\n${err}")
endif()
member(count "${out}" results)
string(JSON count LENGTH "${out}" results)

if(EXPECT EQUAL 2)
  member(error "${out}" error)
  if(error STREQUAL "" OR NOT count EQUAL 0)
    message(FATAL_ERROR "${what}: expected an error and no results:\n${out}")
  endif()
  message(STATUS "selftest could not run, as expected: ${error}")
  file(REMOVE_RECURSE ${tmpdir})
  return()
endif()

# What was tested: the module, the engine, the device libraries.
member(path "${out}" module path)
member(version "${out}" module version)
member(engine "${out}" engine name)
member(standin "${out}" standin)
file(REAL_PATH "${MODULE}" module_path)
if(NOT path STREQUAL module_path OR (VERSION AND NOT version STREQUAL VERSION))
  message(FATAL_ERROR "${what}: module ${path} version ${version}, expected ${module_path} "
                      "version ${VERSION}:\n${out}")
endif()
string(JSON nlibs LENGTH "${out}" libraries)
if(nlibs EQUAL 0 OR NOT standin)
  message(FATAL_ERROR "${what}: the stand-in's libraries are not named, or not as the stand-in:\n${out}")
endif()
math(EXPR last "${nlibs} - 1")
foreach(i RANGE ${last})
  member(lib "${out}" libraries ${i})
  if(NOT lib MATCHES "/libqelt-[^/]+$")
    message(FATAL_ERROR "${what}: ${lib} is not a device library:\n${out}")
  endif()
endforeach()

list(LENGTH methods expected_count)
if(count LESS expected_count)
  message(FATAL_ERROR "${what}: ${count} results, expected ${expected_count}:\n${out}")
endif()
# The results after TESTS's: the module's methods it has no check for.
set(unchecked "")
set(i ${expected_count})
while(i LESS count)
  member(name "${out}" results ${i} method)
  string(JSON reason ERROR_VARIABLE error GET "${out}" results ${i} reason)
  if(NOT reason STREQUAL "${unchecked_reason}")
    message(FATAL_ERROR "${what}: result ${i}, for ${name}, is not one TESTS lacks:\n${out}")
  endif()
  list(APPEND unchecked ${name})
  math(EXPR i "${i} + 1")
endwhile()
if(unchecked AND COMPLETE)
  list(JOIN unchecked ", " names)
  message(FATAL_ERROR "selftest/selftest.mjs has no check for ${names}: its TESTS table needs an "
                      "entry for each method of the module, in the module's order")
elseif(unchecked)
  message(STATUS "left to selftest.standin: TESTS lacks ${unchecked}")
endif()
set(failed "")
set(warned "")
set(skipped "")
set(i 0)
foreach(method ${methods})
  member(name "${out}" results ${i} method)
  member(result "${out}" results ${i} result)
  member(ms "${out}" results ${i} ms)
  member(kind "${out}" results ${i} kind)
  if(NOT name STREQUAL method)
    message(FATAL_ERROR "${what}: result ${i} is ${name}, expected ${method}")
  endif()
  if(NOT result MATCHES "^(pass|fail|warn|skip)$" OR NOT ms MATCHES "^[0-9]+(\\.[0-9]+)?$"
     OR NOT kind MATCHES "^(contract|convention)$"
     OR (result STREQUAL "warn" AND NOT kind STREQUAL "convention"))
    message(FATAL_ERROR "${what}: ${method}: result \"${result}\", kind \"${kind}\", ms \"${ms}\"")
  endif()
  if(result STREQUAL "fail")
    string(JSON type ERROR_VARIABLE error TYPE "${out}" results ${i} operations)
    if(NOT type STREQUAL "ARRAY")
      message(FATAL_ERROR "${what}: ${method} failed without its device operations:\n${out}")
    endif()
  endif()
  if(method STREQUAL CHILD_FAILS)
    string(JSON reason ERROR_VARIABLE error GET "${out}" results ${i} reason)
    if(NOT result STREQUAL "fail" OR NOT reason MATCHES "${REASON}")
      message(FATAL_ERROR "${what}: ${method}: ${result} \"${reason}\", expected a failure "
                          "matching \"${REASON}\":\n${out}")
    endif()
  endif()
  if(NOT result STREQUAL "pass")
    member(reason "${out}" results ${i} reason)
    if(reason STREQUAL "")
      message(FATAL_ERROR "${what}: ${method} gives no reason for its ${result}")
    endif()
    if(result STREQUAL "fail")
      list(APPEND failed ${method})
      message(STATUS "${method}: ${reason}")
    elseif(result STREQUAL "warn")
      list(APPEND warned ${method})
      message(STATUS "${method} (warning): ${reason}")
    else()
      list(APPEND skipped ${method})
    endif()
  endif()
  math(EXPR i "${i} + 1")
endforeach()
# The methods that got a result, in any order, against those expected.
function(expect_methods result got expected)
  set(got_sorted ${got})
  list(SORT got_sorted)
  set(expected_sorted ${expected})
  list(SORT expected_sorted)
  if(NOT "${got_sorted}" STREQUAL "${expected_sorted}")
    message(FATAL_ERROR "${what}: ${result}: \"${got}\", expected \"${expected}\":\n${out}\n${err}")
  endif()
endfunction()
expect_methods(failed "${failed}" "${FAILING}")
expect_methods(warned "${warned}" "${WARNING}")
if(NOT "${skipped}" STREQUAL "${expected_skipped}")
  message(FATAL_ERROR "${what}: skipped: \"${skipped}\", expected \"${expected_skipped}\" "
                      "(the entries of TESTS that skip)")
endif()
list(LENGTH failed nfail)
list(LENGTH unchecked nunchecked)
list(LENGTH skipped nskip)
list(LENGTH warned nwarn)
math(EXPR nfail "${nfail} + ${nunchecked}")
math(EXPR npass "${count} - ${nfail} - ${nskip} - ${nwarn}")
foreach(pair "pass=${npass}" "fail=${nfail}" "warn=${nwarn}" "skip=${nskip}")
  string(REGEX MATCH "^([a-z]+)=(.*)$" _ "${pair}")
  member(n "${out}" summary ${CMAKE_MATCH_1})
  if(NOT n EQUAL CMAKE_MATCH_2)
    message(FATAL_ERROR "${what}: summary ${CMAKE_MATCH_1} is ${n}, expected ${CMAKE_MATCH_2}")
  endif()
endforeach()

# ---- the table
if(NOT TABLE)
  message(STATUS "selftest: ${npass} passed, failed as expected: ${failed}")
  file(REMOVE_RECURSE ${tmpdir})
  return()
endif()
run_selftest()
foreach(method ${methods} ${unchecked})
  set(result pass)
  if(method IN_LIST failed OR method IN_LIST unchecked)
    set(result fail)
  elseif(method IN_LIST warned)
    set(result warn)
  elseif(method IN_LIST skipped)
    set(result skip)
  endif()
  if(NOT out MATCHES "\n${method} +${result} +[0-9.]+ ms")
    message(FATAL_ERROR "${what}: no table row \"${method} ${result}\":\n${out}")
  endif()
endforeach()
if(NOT out MATCHES "\n${count} methods: ${npass} passed, ${nfail} failed, ${nwarn} warned, ${nskip} skipped, in [0-9]+ ms\n")
  message(FATAL_ERROR "${what}: no summary line:\n${out}")
endif()
message(STATUS "selftest: ${npass} passed, failed as expected: ${failed}")
file(REMOVE_RECURSE ${tmpdir})
