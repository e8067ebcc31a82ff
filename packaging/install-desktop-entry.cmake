# Run by `cmake --install`: writes glimmerwake.desktop with the installed
# program and sample folder as absolute paths, and installs it (DESTDIR is
# honoured by file(INSTALL); the paths inside the entry leave it out).
# Set beforehand: GW_DESKTOP_SOURCE, GW_DESKTOP_STAGE, GW_BUILT_SAMPLE_DIR,
# GW_BINDIR, GW_APPLICATIONS_DIR, GW_SAMPLE_DESTINATION.
# Its variables stay set for the rest of the install script, whose component
# tests compare names unquoted: none may be named like a component ("sample").

function(gw_installed_path relative out)
  if(IS_ABSOLUTE "${relative}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${relative}" PARENT_SCOPE)
  endif()
endfunction()

# One argument of an Exec line: quoted when it holds a reserved character,
# with ", `, $ and \ escaped inside the quotes; % doubled; then every \
# doubled again, as the entry's string values escape it.
function(gw_exec_argument text out)
  string(REPLACE "%" "%%" text "${text}")
  if(text MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "`" "\\`" text "${text}")
    string(REPLACE "$" "\\$" text "${text}")
    set(text "\"${text}\"")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

gw_installed_path("${GW_BINDIR}/glimmerwake" program)
gw_installed_path("${GW_SAMPLE_DESTINATION}" sampleFolder)
gw_installed_path("${GW_APPLICATIONS_DIR}" applications)
gw_exec_argument("${program}" programArgument)
gw_exec_argument("${sampleFolder}" sampleArgument)
string(REPLACE "\\" "\\\\" tryExec "${program}")

set(execLine "Exec=${programArgument} --data-dir ${sampleArgument}")
set(tryExecLine "TryExec=${tryExec}")
# A backslash in a regex replacement is an escape: double it to keep it.
string(REPLACE "\\" "\\\\" execLine "${execLine}")
string(REPLACE "\\" "\\\\" tryExecLine "${tryExecLine}")
file(READ "${GW_DESKTOP_SOURCE}" entry)
string(REGEX REPLACE "\nExec=[^\n]*" "\n${execLine}" entry "${entry}")
string(REGEX REPLACE "\nTryExec=[^\n]*" "\n${tryExecLine}" entry "${entry}")
file(WRITE "${GW_DESKTOP_STAGE}" "${entry}")
file(INSTALL DESTINATION "${applications}" TYPE FILE FILES "${GW_DESKTOP_STAGE}")

if(NOT EXISTS "${GW_BUILT_SAMPLE_DIR}/data.dat")
  message(STATUS "The sample show was not built (cmake --build <build dir> --target sample), so it is not "
                 "installed; the desktop entry plays the show files found in ${sampleFolder}")
endif()
