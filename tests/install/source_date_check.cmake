# The date packages take from a source without SOURCE_DATE_EPOCH
# (cmake/SourceDate.cmake): the latest release of CHANGELOG.md at midnight
# UTC in a tree without Git (a release tarball), also one unpacked inside
# another repository, whose commits are not its own; the last commit in
# the tree's own Git work tree.
# Variables: SOURCE (the project's tree), WORK.
cmake_minimum_required(VERSION 3.25)
include(${SOURCE}/cmake/SourceDate.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# CHANGELOG.md's release headings, and the date they give.
set(cases
  "## [1.2.0] - 2026-03-01|1772323200"  # after a leap year's February
  "## [1.0.0] - 2000-02-29|951782400"   # a leap day
  "## [0.9.0] - 2024-12-31|1735603200"
  "## [0.1.0] - 1970-01-01|0"
  "## [0.8.0]|936835200")  # no date: the latest dated release below
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 heading)
  list(GET case 1 expected)
  file(WRITE ${WORK}/tree/CHANGELOG.md
    "# Changelog\n\n## [Unreleased]\n\n${heading}\n\n- First.\n\n## [0.0.1] - 1999-09-09\n")
  commonclass_source_date(${WORK}/tree epoch)
  if(NOT "${epoch}" STREQUAL "${expected}")
    message(FATAL_ERROR "\"${heading}\" gives ${epoch}, expected ${expected}")
  endif()
endforeach()

file(WRITE ${WORK}/tree/CHANGELOG.md "# Changelog\n\n## [Unreleased]\n")
commonclass_source_date(${WORK}/tree epoch)
if(NOT epoch STREQUAL "")
  message(FATAL_ERROR "a CHANGELOG.md without a release gives ${epoch}, expected none")
endif()

find_program(GIT git)
if(NOT GIT)
  message(STATUS "git not found: the Git cases are not checked")
  return()
endif()
set(git ${GIT} -c user.name=test -c user.email=test@example.invalid -c init.defaultBranch=main)
function(commit dir when)
  execute_process(COMMAND ${git} -C ${dir} init -q COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env GIT_COMMITTER_DATE=@${when} GIT_AUTHOR_DATE=@${when}
    ${git} -C ${dir} commit -q --allow-empty -m x COMMAND_ERROR_IS_FATAL ANY)
endfunction()
# A release tarball unpacked in another repository: its CHANGELOG.md.
file(WRITE ${WORK}/outer/tree/CHANGELOG.md "## [1.2.0] - 2026-03-01\n")
commit(${WORK}/outer 1500000000)
commonclass_source_date(${WORK}/outer/tree epoch)
if(NOT epoch STREQUAL "1772323200")
  message(FATAL_ERROR "a tree inside another repository takes ${epoch}, not its CHANGELOG.md's date")
endif()
# Its own work tree: the last commit, before CHANGELOG.md.
commit(${WORK}/outer/tree 1600000000)
commonclass_source_date(${WORK}/outer/tree epoch)
if(NOT epoch STREQUAL "1600000000")
  message(FATAL_ERROR "a Git work tree gives ${epoch}, not its last commit's date 1600000000")
endif()
