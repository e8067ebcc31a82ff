// Load-time warnings said once: while a WarningsOnce scope is open, a warning
// the assets have already given in it (the same text) is not repeated, so a
// file read twice in one load (a kept mesh, its texture) says its problems once.
#pragma once

#include <set>
#include <string>

namespace assets {

class WarningsOnce {
public:
    WarningsOnce();
    ~WarningsOnce();
    WarningsOnce(const WarningsOnce&) = delete;
    WarningsOnce& operator=(const WarningsOnce&) = delete;

private:
    std::set<std::string> said_;
    WarningsOnce* outer_;
    friend void sayAssetWarning(const char* text);
};

// core::warn, unless the innermost open scope has said the same text already.
void warnAsset(const char* format, ...) __attribute__((format(printf, 1, 2)));

// warnAsset about what was read from the entry memberName; only --verbose when
// the entry was lost to a wrong password, which has been said once for all.
void warnEntry(const char* memberName, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace assets
