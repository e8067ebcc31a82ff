// The rule for entry names that may be written below an output folder.
#include "tools/archive/entry_paths.h"

namespace archivetool {

// The first character and a colon in second place are checked before splitting, then both
// separators split the name; empty and "." components are dropped, so "a\.\b/c" gives a, b, c and
// "a\..\b" is refused.
bool safeEntryComponents(const std::string& name, std::vector<std::string>& parts, std::string& why) {
    parts.clear();
    if (name.empty()) {
        why = "empty name";
        return false;
    }
    if (name[0] == '\\' || name[0] == '/') {
        why = "absolute path";
        return false;
    }
    // Any single character followed by a colon counts, such as "x:y".
    if (name.size() >= 2 && name[1] == ':') {
        why = "drive letter";
        return false;
    }
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (part == "..") {
                why = "'..' in the path";
                return false;
            }
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    if (parts.empty()) {
        why = "no file name";
        return false;
    }
    return true;
}

}  // namespace archivetool
