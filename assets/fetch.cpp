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
    if (!archive::fetchArchiveFile(&data, &sizeBytes, memberName, archivePath.c_str(), core::archivePassword())) {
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
