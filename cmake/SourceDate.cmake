# commonclass_source_date(<source dir> <out>): the date of a source tree in
# seconds since 1970 (UTC), for packages that come out byte for byte the same
# when made again from the same source. The last commit's date when the
# folder is the top of a Git work tree of its own (not a tarball unpacked
# inside another repository), else the date of the latest release in its
# CHANGELOG.md ("## [1.2.0] - 2026-03-01", midnight UTC), else empty.
function(commonclass_source_date src out)
  set(${out} "" PARENT_SCOPE)
  find_program(COMMONCLASS_GIT git)
  mark_as_advanced(COMMONCLASS_GIT)
  if(COMMONCLASS_GIT AND EXISTS ${src}/.git)
    execute_process(COMMAND ${COMMONCLASS_GIT} -C ${src} rev-parse --show-toplevel
      RESULT_VARIABLE rc OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${src}" real_src)
    if(rc EQUAL 0 AND top)
      file(REAL_PATH "${top}" top)
    endif()
    if(rc EQUAL 0 AND top STREQUAL real_src)
      execute_process(COMMAND ${COMMONCLASS_GIT} -C ${src} log -1 --format=%ct
        RESULT_VARIABLE rc OUTPUT_VARIABLE epoch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(rc EQUAL 0 AND epoch MATCHES "^[0-9]+$")
        set(${out} ${epoch} PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  if(NOT EXISTS ${src}/CHANGELOG.md)
    return()
  endif()
  file(STRINGS ${src}/CHANGELOG.md releases REGEX "^## \\[[^]]+\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]")
  if(NOT releases)
    return()
  endif()
  list(GET releases 0 latest)
  string(REGEX MATCH "([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])" _ "${latest}")
  set(date ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
  # Leading zeros go: math(EXPR) would not take 08 for 8.
  list(TRANSFORM date REPLACE "^0+([0-9])" "\\1")
  list(GET date 0 y)
  list(GET date 1 m)
  list(GET date 2 d)
  if(m LESS 1 OR m GREATER 12 OR d LESS 1 OR d GREATER 31 OR y LESS 1970)
    return()
  endif()
  # Days since 1970-01-01 of a proleptic Gregorian date, counted from
  # March so that the leap day falls last.
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR mp "${m} + 9")
  else()
    math(EXPR mp "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${mp} + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR epoch "(${era} * 146097 + ${doe} - 719468) * 86400")
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

# Run as a script (cmake -DSOURCE=<dir> -P SourceDate.cmake): prints the date.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  commonclass_source_date(${SOURCE} epoch)
  message("${epoch}")
endif()
