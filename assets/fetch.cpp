#include "assets/fetch.h"

#include "assets/loose_files.h"
#include "archive/archive.h"
#include "archive/reader.h"
#include "core/diagnostics.h"
#include "core/settings.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

namespace assets {

namespace {

// Evidence that the password is wrong: every entry delivered so far from this
// archive with this password failed its check. Kept per archive and password,
// so a new password starts afresh.
struct PasswordEvidence {
    std::string key;
    uint32_t clean = 0;
    uint32_t damaged = 0;
    bool blamed = false;
    // Damaged entries already said: a mesh kept for later scenes, or a
    // picture fetched again, is the same problem and is said once.
    std::set<std::string> damagedNames;
    // Entries the wrong password spoiled (see lostToWrongPassword), and how
    // many of them no warning has named or counted yet.
    std::set<std::string> lostNames;
    uint32_t lostUnsaid = 0;
};
PasswordEvidence evidence;
bool stopAtVerdict = false;
uint64_t fetchesMade = 0;
FetchRecorder* recorder = nullptr;
// One damaged entry is more likely damage than a wrong password; two with none
// clean is the pattern a wrong password gives.
constexpr uint32_t kDamagedBeforeBlame = 2;

PasswordEvidence& evidenceFor(const std::string& archivePath) {
    std::string key = archivePath + '\0' + core::archivePassword();
    if (evidence.key != key) {
        evidence = PasswordEvidence{};
        evidence.key = std::move(key);
    }
    return evidence;
}

void noteLost(PasswordEvidence& seen, const char* memberName) {
    if (seen.lostNames.insert(memberName).second && !seen.damagedNames.count(memberName)) ++seen.lostUnsaid;
}

}  // namespace

uint64_t assetFetchCount() { return fetchesMade; }

FetchRecorder::FetchRecorder() : outer_(recorder) { recorder = this; }

FetchRecorder::~FetchRecorder() { recorder = outer_; }

void FetchRecorder::heard(const char* memberName) {
    names_.emplace_back(memberName);
    if (outer_) outer_->heard(memberName);
}

namespace {

// Every entry of the show's archive as its headers name and describe it, in
// archive order (nothing decoded). Empty when the archive cannot be read.
std::vector<std::pair<std::string, EntryStamp>> readEntryHeaders() {
    std::vector<std::pair<std::string, EntryStamp>> entries;
    archive::ArchiveInput input;
    std::string error;
    if (!archive::openArchiveFile(input, core::archivePath().c_str(), error)) return entries;
    archive::ArchiveReader reader;
    archive::WalkVisitor visitor;
    visitor.decode = false;
    visitor.context = &entries;
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult&, const char*) {
        static_cast<std::vector<std::pair<std::string, EntryStamp>>*>(context)->emplace_back(
            entry.name, EntryStamp{entry.header.unpackedSize, entry.header.dataCrc});
    };
    archive::walkArchive(reader, input, core::archivePassword(), visitor);
    archive::closeArchive(input);
    return entries;
}

}  // namespace

EntryStamps readEntryStamps() {
    EntryStamps stamps;
    for (const auto& [name, stamp] : readEntryHeaders()) stamps.emplace(archive::entryLookupKey(name), stamp);
    // The fetch reads a loose file before the archive: its stamp is the entry's.
    std::string unreadable;
    checksumLooseFiles(unreadable);
    for (const auto& [key, file] : looseFolder().files) {
        stamps[key] = EntryStamp{uint32_t(file.sizeBytes), file.crcKnown ? file.crc : ~file.crc};
    }
    return stamps;
}

bool entryChanged(const EntryStamps& before, const EntryStamps& after, const std::string& name) {
    const std::string key = archive::entryLookupKey(name);
    const auto was = before.find(key), is = after.find(key);
    if (was == before.end() || is == after.end()) return was != before.end() || is != after.end();
    return !(was->second == is->second);
}

void restartAssetFetching(bool stopAtWrongPassword) {
    evidence = PasswordEvidence{};
    stopAtVerdict = stopAtWrongPassword;
}

bool archivePasswordLooksWrong() { return evidenceFor(core::archivePath()).blamed; }

void probeArchivePassword() {
    std::vector<std::pair<uint32_t, std::string>> bySize;
    // Only entries read from the archive tell anything of its password.
    const auto& loose = looseFolder().files;
    for (const auto& [name, stamp] : readEntryHeaders())
        if (stamp.sizeBytes > 0 && loose.count(archive::entryLookupKey(name)) == 0)
            bySize.emplace_back(stamp.sizeBytes, name);
    std::sort(bySize.begin(), bySize.end());
    if (bySize.size() > kDamagedBeforeBlame) bySize.resize(kDamagedBeforeBlame);
    for (const auto& [size, name] : bySize) {
        uint32_t sizeBytes = 0;
        std::string error;
        std::free(fetchAsset(name.c_str(), sizeBytes, error));
    }
}

const char* wrongPasswordVerdict() {
    return "every entry read from the archive fails its check: the archive password is probably wrong; give the "
           "right one with --archive-password PW or GLIMMERWAKE_ARCHIVE_PASSWORD";
}

bool lostToWrongPassword(const char* memberName) {
    const PasswordEvidence& seen = evidenceFor(core::archivePath());
    return seen.blamed && memberName && seen.lostNames.count(memberName) != 0;
}

void sayEntriesLostToWrongPassword() {
    PasswordEvidence& seen = evidenceFor(core::archivePath());
    if (seen.lostUnsaid == 0) return;
    core::warn("%s: %u more entries fail their check too and are missing from the show (--verbose names them)",
               core::archivePath().c_str(), seen.lostUnsaid);
    seen.lostUnsaid = 0;
}

uint8_t* fetchAsset(const char* memberName, uint32_t& sizeBytes, std::string& error) {
    uint8_t* data = nullptr;
    sizeBytes = 0;
    error.clear();
    const std::string archivePath = core::archivePath();
    if (!memberName) {
        error = "no entry name given";
        return nullptr;
    }
    // A loose file standing for the entry (--assets) comes first.
    const LooseRead loose = readLooseFile(memberName, data, sizeBytes, error);
    if (loose != LooseRead::None) {
        if (recorder) recorder->heard(memberName);
        return data;
    }
    PasswordEvidence& seen = evidenceFor(archivePath);
    if (stopAtVerdict && seen.blamed) {
        noteLost(seen, memberName);
        core::verbose("%s: entry '%s' not read: the archive password is probably wrong", archivePath.c_str(),
                      memberName);
        error = "not read: the archive password is probably wrong";
        return nullptr;
    }
    ++fetchesMade;
    if (recorder) recorder->heard(memberName);
    bool fetched = archive::fetchArchiveFile(&data, &sizeBytes, memberName, archivePath.c_str(),
                                             core::archivePassword()) != 0;
    // Every fetch walks the archive from its start and meets the same damaged
    // block again: say it once per run.
    static bool headerWarned = false;
    const char* headerWarning = archive::lastFetchHeaderWarning();
    if (headerWarning[0] != '\0' && !headerWarned) {
        headerWarned = true;
        core::warn("%s: %s; reading on as far as it goes (check it with glimmerwake-archive test)",
                   archivePath.c_str(), headerWarning);
    }
    if (!fetched) {
        error = archive::lastFetchError();
        return nullptr;
    }
    const char* damage = archive::lastFetchDamage();
    if (damage[0] == '\0') {
        ++seen.clean;
    } else if (seen.blamed || !seen.damagedNames.insert(memberName).second) {
        if (seen.blamed) noteLost(seen, memberName);
        core::verbose("%s: entry '%s' is damaged: %s", archivePath.c_str(), memberName, damage);
    } else {
        core::warn("%s: entry '%s' is damaged: %s; using its bytes as they are", archivePath.c_str(), memberName,
                   damage);
        if (++seen.damaged >= kDamagedBeforeBlame && seen.clean == 0) {
            // The entries said so far were the evidence; whatever goes wrong
            // with them from here is the same cause.
            seen.blamed = true;
            seen.lostNames = seen.damagedNames;
            if (!stopAtVerdict) core::warn("%s: %s", archivePath.c_str(), wrongPasswordVerdict());
        }
    }
    return data;
}

}  // namespace assets
