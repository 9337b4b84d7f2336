# Installs the build into a fresh prefix, then configures, builds and runs a
# consumer project that finds it with find_package.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed")
endif()
foreach(f lib/commonClass.so lib/libqelt-m-common.so lib/libqelt-drv-soc.so include/aes128.h
          include/qelt_device.h lib/cmake/commonclass/commonclassConfig.cmake bin/qjs)
  if(NOT EXISTS ${WORK}/prefix/${f})
    message(FATAL_ERROR "${f} is not installed")
  endif()
endforeach()
set(toolchain "")
if(TOOLCHAIN)
  set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/consumer -G Ninja
  ${toolchain} -DCMAKE_PREFIX_PATH=${WORK}/prefix RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/consumer RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer build failed")
endif()
execute_process(COMMAND ${EMULATOR} ${WORK}/consumer/consumer RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "consumer failed (${rc})")
endif()

# The installed qjs loads the installed module, which finds the stand-in
# beside it.
file(WRITE ${WORK}/smoke.mjs
  "import { commonClass } from '${WORK}/prefix/lib/commonClass.so';\n"
  "const c = new commonClass();\n"
  "if (c.calculateBcc([1, 2]) !== 3 || typeof c.getUptime() !== 'number') throw new Error('bad');\n")
execute_process(COMMAND ${EMULATOR} ${WORK}/prefix/bin/qjs ${WORK}/smoke.mjs RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed module does not load (${rc})")
endif()
