# nm_symbols(<out> <nm> <file> <types> [<nm option>...]): in <out>, the names
# of the symbols that `<nm> <options> <file>` lists with a type that
# matches <types> (a character class such as "[Uw]"), without their
# @VERSION, in nm's order. Stops with an error when nm fails. Included by
# the checks of the built binaries' symbols (check_*.cmake).
function(nm_symbols out nm file types)
  execute_process(COMMAND ${nm} ${ARGN} ${file}
    OUTPUT_VARIABLE nm_out ERROR_VARIABLE nm_err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${file}: ${nm_err}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${nm_out}")
  set(names "")
  foreach(line ${lines})
    # "address type name@VERSION", the address blank for an undefined
    # symbol; an archive's member names and blank lines have no type.
    if(line MATCHES "^([0-9a-fA-F]+)? +${types} +([^ @]+)")
      list(APPEND names ${CMAKE_MATCH_2})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
