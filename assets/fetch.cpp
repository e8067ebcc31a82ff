#include "assets/fetch.h"

#include "archive/archive.h"
#include "core/diagnostics.h"
#include "core/settings.h"

#include <set>

namespace assets {

namespace {

// Evidence that the password is wrong: every entry delivered so far from this
// archive with this password failed its check. Kept per archive and password,
// so a new run (or a new password) starts afresh.
struct PasswordEvidence {
    std::string key;
    uint32_t clean = 0;
    uint32_t damaged = 0;
    bool blamed = false;
    // Damaged entries already said: a mesh kept for later scenes, or a
    // picture fetched again, is the same problem and is said once.
    std::set<std::string> damagedNames;
};
PasswordEvidence evidence;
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

}  // namespace

bool archivePasswordLooksWrong() { return evidence.blamed && evidence.key == evidenceFor(core::archivePath()).key; }

uint8_t* fetchAsset(const char* memberName, uint32_t& sizeBytes, std::string& error) {
    uint8_t* data = nullptr;
    sizeBytes = 0;
    error.clear();
    const std::string archivePath = core::archivePath();
    if (!memberName) {
        error = "no entry name given";
        return nullptr;
    }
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
    PasswordEvidence& seen = evidenceFor(archivePath);
    if (damage[0] == '\0') {
        ++seen.clean;
    } else if (seen.blamed || !seen.damagedNames.insert(memberName).second) {
        core::verbose("%s: entry '%s' is damaged: %s", archivePath.c_str(), memberName, damage);
    } else {
        core::warn("%s: entry '%s' is damaged: %s; using its bytes as they are", archivePath.c_str(), memberName,
                   damage);
        if (++seen.damaged >= kDamagedBeforeBlame && seen.clean == 0) {
            seen.blamed = true;
            core::warn("%s: every entry read so far fails its check: the archive password is probably wrong; give "
                       "the right one with --archive-password PW or GLIMMERWAKE_ARCHIVE_PASSWORD",
                       archivePath.c_str());
        }
    }
    return data;
}

}  // namespace assets
