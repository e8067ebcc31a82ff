# Run first by `cmake --install`: strips the programs unless --strip or
# CMAKE_INSTALL_DO_STRIP said otherwise, and notes which install folders do
# not exist yet (deepest first), so that uninstall removes those it made.
# Set beforehand: GW_INSTALL_STRIP_DEFAULT, GW_INSTALL_DIRS, GW_INSTALL_CREATED_DIRS.
if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)
  set(CMAKE_INSTALL_DO_STRIP ${GW_INSTALL_STRIP_DEFAULT})
endif()
# A one-component install (as the Debian packages make, into their staging
# folder) is not what `uninstall` undoes: keep the last full install's record.
if(CMAKE_INSTALL_COMPONENT)
  return()
endif()
set(created)
foreach(dir IN LISTS GW_INSTALL_DIRS)
  set(path "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${dir}")
  while(NOT EXISTS "${path}")
    list(APPEND created "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
# Descending order puts every folder before its parent.
list(SORT created ORDER DESCENDING)
list(JOIN created "\n" created)
file(WRITE "${GW_INSTALL_CREATED_DIRS}" "${created}\n")
