# member(<var> <json> <key>...): the member of a JSON document at the keys,
# or a fatal error naming them (and `what`, the run being checked) when it
# is missing. Included by the self-test's check scripts.
function(member var json)
  string(JSON value ERROR_VARIABLE error GET "${json}" ${ARGN})
  if(error)
    message(FATAL_ERROR "${what}: ${ARGN}: ${error}\n${json}")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()
