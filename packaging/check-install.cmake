# Installs the build into PREFIX and checks the tree: the three programs
# (stripped, checked with READELF when set), their man pages (each renders
# with man -l) and bash completion, the user guide, the copyright file, the
# metainfo, the icon, a desktop entry naming the installed
# program, sample folder and icon (valid for desktop-file-validate when
# VALIDATOR is set), and the sample show when the build has it. Then the
# `uninstall` target must leave nothing behind, PREFIX included.
# cmake -DBUILD_DIR=... -DPREFIX=... [-DVALIDATOR=...] [-DREADELF=...] -P check-install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()

set(man_pages share/man/man1/glimmerwake.1.gz share/man/man1/glimmerwake-archive.1.gz
              share/man/man1/glimmerwake-mesh.1.gz)
set(programs bin/glimmerwake bin/glimmerwake-archive bin/glimmerwake-mesh)
set(expected ${programs} ${man_pages} share/doc/glimmerwake/user-guide.md share/doc/glimmerwake/copyright
             share/applications/glimmerwake.desktop share/icons/hicolor/256x256/apps/glimmerwake.png
             share/bash-completion/completions/glimmerwake share/bash-completion/completions/glimmerwake-archive
             share/bash-completion/completions/glimmerwake-mesh
             share/metainfo/io.github.glimmerwake.glimmerwake.metainfo.xml)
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
file(STRINGS "${PREFIX}/share/applications/glimmerwake.desktop" iconLine REGEX "^Icon=")
if(NOT iconLine STREQUAL "Icon=glimmerwake")
  message(FATAL_ERROR "desktop entry: '${iconLine}', expected 'Icon=glimmerwake'")
endif()

if(READELF)
  foreach(program IN LISTS programs)
    execute_process(COMMAND "${READELF}" -S "${PREFIX}/${program}" OUTPUT_VARIABLE sections RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR sections MATCHES "\\.symtab|\\.debug_info")
      message(FATAL_ERROR "${program} is not stripped")
    endif()
  endforeach()
endif()

foreach(page IN LISTS man_pages)
  execute_process(COMMAND man -l "${PREFIX}/${page}" RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE errors
                  COMMAND_ECHO NONE)
  if(NOT status EQUAL 0 OR NOT text MATCHES "NAME" OR NOT text MATCHES "EXIT STATUS" OR errors)
    message(FATAL_ERROR "man -l ${page} (status ${status}):\n${errors}${text}")
  endif()
endforeach()

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target uninstall
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "uninstall failed (${status}):\n${output}")
endif()
if(EXISTS "${PREFIX}")
  file(GLOB_RECURSE left LIST_DIRECTORIES true "${PREFIX}/*")
  message(FATAL_ERROR "uninstall left behind: ${PREFIX} ${left}")
endif()
