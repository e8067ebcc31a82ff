#include "assets/fetch.h"

#include "archive/archive.h"
#include "core/diagnostics.h"
#include "core/settings.h"

namespace assets {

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
    if (damage[0] != '\0')
        core::warn("%s: entry '%s' is damaged: %s; using its bytes as they are", archivePath.c_str(), memberName,
                   damage);
    return data;
}

}  // namespace assets
