# Installs the build into PREFIX and checks the tree: the three programs, the
# user guide, a desktop entry naming the installed program and sample folder
# (valid for desktop-file-validate when VALIDATOR is set), and the sample show
# when the build has it.
# cmake -DBUILD_DIR=... -DPREFIX=... [-DVALIDATOR=...] -P check-install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(expected bin/glimmerwake bin/glimmerwake-archive bin/glimmerwake-mesh
             share/doc/glimmerwake/user-guide.md share/applications/glimmerwake.desktop)
if(EXISTS "${BUILD_DIR}/sample/data.dat")
  list(APPEND expected share/glimmerwake/sample/data.dat share/glimmerwake/sample/original.dat
                       share/glimmerwake/sample/remix.dat)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# A prefix with characters the entry must quote is not compared literally.
file(STRINGS "${PREFIX}/share/applications/glimmerwake.desktop" execLine REGEX "^Exec=")
set(wanted "Exec=${PREFIX}/bin/glimmerwake --data-dir ${PREFIX}/share/glimmerwake/sample")
if(PREFIX MATCHES "^[A-Za-z0-9_./+=,:@-]+$" AND NOT execLine STREQUAL wanted)
  message(FATAL_ERROR "desktop entry: '${execLine}', expected '${wanted}'")
endif()
if(VALIDATOR)
  execute_process(COMMAND "${VALIDATOR}" "${PREFIX}/share/applications/glimmerwake.desktop"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate:\n${output}")
  endif()
endif()
file(REMOVE_RECURSE "${PREFIX}")
