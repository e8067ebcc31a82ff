# Packs the generated sample assets into data.dat with the archive tool.
# Called by the `sample` target: cmake -DARCHIVE_TOOL=... -DSTAGE=... -DOUT=... -DPASSWORD=... -P pack.cmake
file(GLOB_RECURSE members RELATIVE "${STAGE}/data" "${STAGE}/data/*")
list(SORT members)
file(REMOVE "${OUT}")
execute_process(
  COMMAND "${ARCHIVE_TOOL}" create "${OUT}" ${members} -C "${STAGE}/data" --prefix "data\\" --method auto -p "${PASSWORD}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "packing the sample show failed (${status})")
endif()
