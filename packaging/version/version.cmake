# Writes the version header from TEMPLATE into OUT, naming the commit the
# source tree is at. configure_file leaves OUT untouched when nothing changed,
# so the build (which runs this every time) recompiles only on a new description.
# cmake -DSOURCE_DIR=... -DVERSION=... -DTEMPLATE=... -DOUT=... [-DGIT=...] -P version.cmake
cmake_minimum_required(VERSION 3.25)
set(GW_VERSION "${VERSION}")
set(GW_COMMIT "unknown")
if(GIT)
  # Only the tree's own checkout counts: a source tarball unpacked inside some
  # other repository must not take that repository's commit.
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  RESULT_VARIABLE status OUTPUT_VARIABLE top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" describe --always --dirty
                      RESULT_VARIABLE status OUTPUT_VARIABLE described ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(status EQUAL 0 AND described)
        # A tag name may hold quotes; the header takes the description as a C string.
        string(REGEX REPLACE "[^A-Za-z0-9._+/-]" "_" GW_COMMIT "${described}")
      endif()
    endif()
  endif()
endif()
configure_file("${TEMPLATE}" "${OUT}" @ONLY)
