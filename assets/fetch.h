// The one way every asset (pictures, meshes, the flare image, the music) comes
// out of the show's archive, or from the loose file standing for its entry
// (loose_files.h): the archive and password from the run settings,
// one warning when an entry is delivered damaged, and one verdict when every
// entry is: then the password is probably wrong.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace assets {

// Reads memberName from the loose file standing for it, else from the show's
// archive (core::archivePath, with core::archivePassword) into a new block released with std::free. An entry
// whose bytes fail their CRC-32 check is still returned, as the show has
// always used it, with one warning naming the entry. On failure returns null,
// sizeBytes 0, and error holds the reason in one line.
uint8_t* fetchAsset(const char* memberName, uint32_t& sizeBytes, std::string& error);

// Entries read from the archive (not from loose files) so far in this process (a reload that needs
// none reads none).
uint64_t assetFetchCount();

// Notes the name of every entry fetched while it lives (an outer recorder
// hears the entries of an inner one too): what a load read, so a reload can
// tell whether anything it read has changed.
class FetchRecorder {
public:
    FetchRecorder();
    ~FetchRecorder();
    FetchRecorder(const FetchRecorder&) = delete;
    FetchRecorder& operator=(const FetchRecorder&) = delete;
    const std::vector<std::string>& names() const { return names_; }
    void heard(const char* memberName);

private:
    FetchRecorder* outer_;
    std::vector<std::string> names_;
};

// An entry as the archive's headers describe it.
struct EntryStamp {
    uint32_t sizeBytes = 0;
    uint32_t crc = 0;
    bool operator==(const EntryStamp&) const = default;
};
// Every entry of the show's archive by its lookup key (the name as the lookup
// compares names), read from the headers alone; the first of two same names
// counts, as for the lookup; a loose file's size and CRC-32 stand for its
// entry's. Without the archive's entries when it cannot be read.
using EntryStamps = std::map<std::string, EntryStamp>;
EntryStamps readEntryStamps();
// True when name's entry is in one of the two and not the same in both.
bool entryChanged(const EntryStamps& before, const EntryStamps& after, const std::string& name);

// Starts a run's reading afresh (no evidence about the password yet). With
// stopAtWrongPassword (frames, a video, the check: what they would make of
// entries read with a wrong password is worth nothing), no entry is read once
// the password looks wrong: fetchAsset fails with the verdict as its reason,
// and leaves saying the verdict to the caller. Otherwise (a played show goes
// on with what it has) fetchAsset says the verdict once and reads on.
void restartAssetFetching(bool stopAtWrongPassword);

// True once the entries fetched so far from the current archive with the
// current password all failed their check (at least two): the password is
// then probably wrong.
bool archivePasswordLooksWrong();

// Reads the archive's two smallest entries and drops their bytes, so that
// archivePasswordLooksWrong() has its evidence before anything else is read:
// a run that starts others (--record --jobs) says a wrong password once
// instead of each of them saying it.
void probeArchivePassword();

// The verdict, in words ending with what to do, for whoever reports it.
const char* wrongPasswordVerdict();

// True when memberName was delivered damaged, or not read, after the password
// looked wrong (the entry that brought the verdict included): what goes wrong
// with it is the password's doing, so its own warnings are only --verbose.
bool lostToWrongPassword(const char* memberName);

// After a load: one warning counting the entries lost to a wrong password that
// no warning has named, then the count starts again.
void sayEntriesLostToWrongPassword();

}  // namespace assets
