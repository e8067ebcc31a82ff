// The files a capture writes, handled one way whether one process writes
// them or a join does: a symbolic link at the output's name is replaced,
// never written through, and a file being replaced keeps its mode.
#pragma once

#include <sys/types.h>

#include <string>

namespace app {

// The mode the output gets: that of the regular file already at path (not
// following a link), else what a new file gets under the umask.
mode_t outputFileMode(const std::string& path);

// A name template (for mkstemp or mkdtemp) in the output's folder, whatever
// the output's own name's length: "FOLDER/NAME.what-XXXXXX", NAME cut short.
std::string besideOutput(const std::string& path, const char* what);

// Makes an empty temporary file beside the output, with the output's mode,
// to be renamed over it once complete: a name that cannot be written there
// is found before any work is done. False with the reason.
bool makeTemporaryOutput(const std::string& path, std::string& temporary, std::string& error);

// Removes a symbolic link at path, so that the file written there replaces it.
void removeLinkAt(const std::string& path);

// The first control character (newline, carriage return...) in text, or -1.
int firstControlCharacter(const std::string& text);

}  // namespace app
