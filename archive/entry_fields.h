// What an entry's date, host and attribute fields mean: the DOS date and time,
// folders, and the read-only bit as each host system writes it.
#pragma once

#include <cstdint>
#include <ctime>

#include "archive/block_header.h"

namespace archive {

// ---- DOS date and time ------------------------------------------------------

// A DOS date and time packs local time in 32 bits: year - 1980 (7 bits),
// month 1-12 (4), day 1-31 (5), hour 0-23 (5), minute 0-59 (6), seconds / 2
// (5). 1980-01-01 00:00:00 is the earliest.
inline constexpr uint32_t kEarliestDosTime = 0x00210000;

struct DosTime {
    unsigned year, month, day, hour, minute, second;
};

DosTime splitDosTime(uint32_t dos);

// Whether the fields name a real moment: a month of 1 to 12, a day that
// month has (29 February only in leap years), an hour below 24, a minute
// below 60 and seconds below 60.
bool isValidDosTime(uint32_t dos);

// DOS date and time (local time) of a Unix time, clamped to 1980..2107.
uint32_t dosTimeFromUnix(std::time_t t);

// The Unix time of a DOS date and time taken as local time; -1 when it is not
// a valid one (isValidDosTime): never a neighbouring day made up from it.
std::time_t unixTimeFromDos(uint32_t dos);

// ---- host and attributes -----------------------------------------------------

// All three window-size bits of a file entry's flags mark a folder.
inline bool isFolderEntry(const BlockHeader& h) { return (h.flags & kFileWindowMask) == kFileWindowMask; }

// Whether the stored attributes say read-only: the DOS read-only bit, or from
// a Unix host a file mode without the owner's write permission.
bool isReadOnlyEntry(const BlockHeader& h);

}  // namespace archive
