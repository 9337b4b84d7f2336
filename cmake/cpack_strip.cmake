# Run by cpack for every generator once the components are installed in its
# staging folder (CPACK_PRE_BUILD_SCRIPTS), when it strips (CPACK_STRIP_FILES):
# cpack's strip has taken the symbols and debugging sections of the programs
# and shared objects; here they lose the compilers' notes (.comment, which
# name the compilers and differ between their builds), and the static
# libraries their debugging sections and notes too, keeping the symbols a
# link needs. Archive members get no dates or owners.
if(NOT CPACK_STRIP_FILES OR NOT CPACK_COMMONCLASS_STRIP)
  return()
endif()
file(GLOB_RECURSE _files LIST_DIRECTORIES false ${CPACK_TEMPORARY_DIRECTORY}/*)
foreach(f IN LISTS _files)
  if(IS_SYMLINK ${f})
    continue()
  endif()
  file(READ ${f} magic LIMIT 8 HEX)
  if(magic MATCHES "^7f454c46")
    set(args --remove-section=.comment)
  elseif(magic STREQUAL "213c617263683e0a")
    set(args --strip-debug --remove-section=.comment --enable-deterministic-archives)
  else()
    continue()
  endif()
  execute_process(COMMAND ${CPACK_COMMONCLASS_STRIP} ${args} ${f} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${CPACK_COMMONCLASS_STRIP} ${args} failed on ${f}:\n${err}")
  endif()
endforeach()
