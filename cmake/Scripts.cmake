# Copies a script into the build tree with its import of commonClass.so
# pointed at this build's module, so that scripts written against the default
# build directory run from any build directory.
function(commonclass_copy_script source destination)
  file(READ "${source}" text)
  string(REGEX REPLACE "\"[^\"]*/commonClass\\.so\"" "\"${CMAKE_BINARY_DIR}/commonClass.so\""
         text "${text}")
  file(WRITE "${destination}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()
