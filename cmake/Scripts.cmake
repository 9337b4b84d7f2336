# Copies a script into the build tree with its import of commonClass.so
# pointed at this build's module (and of device/host/testing.mjs at this
# build's copy of the test helper), so that scripts written against the default
# build directory run from any build directory. On quickjs-ng, whose standard
# modules are "qjs:std" and "qjs:os", the imports of "std" and "os" are renamed.
function(commonclass_engine_imports text_var)
  set(text "${${text_var}}")
  if(QUICKJS_FLAVOR STREQUAL "quickjs-ng")
    string(REGEX REPLACE "from ([\"'])(std|os)([\"'])" "from \\1qjs:\\2\\3" text "${text}")
  endif()
  set(${text_var} "${text}" PARENT_SCOPE)
endfunction()

function(commonclass_copy_script source destination)
  file(READ "${source}" text)
  string(REGEX REPLACE "\"[^\"]*/commonClass\\.so\"" "\"${CMAKE_BINARY_DIR}/commonClass.so\""
         text "${text}")
  # The scripts' test helper, from the source tree to this build's copy.
  string(REGEX REPLACE "\"[^\"]*/device/host/testing\\.mjs\"" "\"${CMAKE_BINARY_DIR}/share/commonclass/testing.mjs\""
         text "${text}")
  commonclass_engine_imports(text)
  file(WRITE "${destination}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
