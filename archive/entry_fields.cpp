// Entry dates, hosts and attributes (entry_fields.h).
#include "archive/entry_fields.h"

namespace archive {

// Each field is a shift and mask of the packed word, with seconds doubled. For example,
// kEarliestDosTime 0x00210000 gives year bits 0 (1980), month 0x210000 >> 21 = 1 and day 0x21 &
// 0x1F = 1.
DosTime splitDosTime(uint32_t dos) {
    return {((dos >> 25) & 0x7F) + 1980, (dos >> 21) & 0x0F, (dos >> 16) & 0x1F,
            (dos >> 11) & 0x1F,          (dos >> 5) & 0x3F,   (dos & 0x1F) * 2};
}

bool isValidDosTime(uint32_t dos) {
    DosTime t = splitDosTime(dos);
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The raw bits allow month 0 or 13 to 15, day 0 and doubled seconds up to 62, so each is
    // checked here.
    if (t.month < 1 || t.month > 12 || t.day < 1) return false;
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    unsigned days = kDays[t.month - 1] + (t.month == 2 && leap ? 1 : 0);
    return t.day <= days && t.hour < 24 && t.minute < 60 && t.second < 60;
}

uint32_t dosTimeFromUnix(std::time_t t) {
    std::tm local{};
    // A failed conversion or any year before 1980 (tm_year below 80) clamps to the earliest DOS
    // time.
    if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) return kEarliestDosTime;
    if (local.tm_year > 207) return 0xFF9FBF7D;  // 2107-12-31 23:59:58
    // Dividing tm_sec by 2 drops an odd second, since the field keeps two-second steps.
    return uint32_t(local.tm_year - 80) << 25 | uint32_t(local.tm_mon + 1) << 21 | uint32_t(local.tm_mday) << 16 |
           uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
}

std::time_t unixTimeFromDos(uint32_t dos) {
    // Rejecting invalid fields first keeps mktime from turning 31 February into a day in March.
    if (!isValidDosTime(dos)) return -1;
    DosTime d = splitDosTime(dos);
    std::tm t{};
    t.tm_year = int(d.year) - 1900;
    t.tm_mon = int(d.month) - 1;
    t.tm_mday = int(d.day);
    t.tm_hour = int(d.hour);
    t.tm_min = int(d.minute);
    t.tm_sec = int(d.second);
    // A value of -1 lets mktime decide whether daylight saving applied at that local time.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

bool isReadOnlyEntry(const BlockHeader& h) {
    // A Unix mode carries its file type bits; without them the value is no mode.
    if (h.hostSystem == kHostUnix) return (h.attributes & 0xF000) != 0 && (h.attributes & 0200) == 0;
    return (h.attributes & kAttributeReadOnly) != 0;
}

}  // namespace archive
