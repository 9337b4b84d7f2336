# Bundles crypto-js for qjs as one ES module with the esbuild that
# `npm ci --ignore-scripts` installed at the repository top.
#   cmake -DESBUILD=... -DENTRY=... -DOUTPUT=... -P bundle.cmake
if(NOT EXISTS "${ESBUILD}")
  message(FATAL_ERROR "${ESBUILD} is missing: run `npm ci --ignore-scripts` at the repository top first")
endif()
execute_process(
  COMMAND "${ESBUILD}" "${ENTRY}" --bundle --format=esm --log-level=warning "--outfile=${OUTPUT}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "esbuild failed (${rc})")
endif()
