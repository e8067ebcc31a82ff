// What makes a show pointless, checked before any window opens: no archive to
// fetch assets from, or no timeline script to play. A show whose archive opens
// but lacks some entries is not refused here: it plays with its warnings.
#pragma once

#include <string>

namespace app {

// The archive at path opens as an archive: it exists, is a readable regular
// file and starts with an archive marker. False with one line saying what is
// wrong and what to do.
bool checkShowArchive(const std::string& path, std::string& error);

// The script at path can be read and starts with INI_01 (the parser refuses
// anything else). A FIFO is accepted unread, since peeking would consume it.
bool checkShowScript(const std::string& path, std::string& error);

// The --assets folder (if any) lists without a fault: no link leading out of
// it, no two files standing for one entry. Its listing is what the fetch uses
// from then on. False with one line naming the file(s).
bool checkLooseFiles(std::string& error);

// Both checks, archive first; what play, --frames, --record and --check run.
bool preflightShow(const std::string& archivePath, const std::string& scriptPath, std::string& error);

}  // namespace app
