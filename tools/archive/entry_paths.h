// Which entry names may be written below an output folder: the one rule that
// extract applies when it writes and create applies before it stores a name.
#pragma once

#include <string>
#include <vector>

namespace archivetool {

// Splits an entry name ('\' or '/' separated) into path components below the
// output folder, or says why it may not be written there: an absolute path, a
// drive letter or ".." would leave the folder.
bool safeEntryComponents(const std::string& name, std::vector<std::string>& parts, std::string& why);

}  // namespace archivetool
