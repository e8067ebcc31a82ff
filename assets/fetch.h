// The one way every asset (pictures, meshes, the flare image, the music) comes
// out of the show's archive: the archive and password from the run settings,
// and one warning when an entry is delivered damaged.
#pragma once

#include <cstdint>
#include <string>

namespace assets {

// Reads memberName from the show's archive (core::archivePath, with
// core::archivePassword) into a new block released with std::free. An entry
// whose bytes fail their CRC-32 check is still returned, as the show has
// always used it, with one warning naming the entry. On failure returns null,
// sizeBytes 0, and error holds the reason in one line.
uint8_t* fetchAsset(const char* memberName, uint32_t& sizeBytes, std::string& error);

// True once the entries fetched so far from the current archive with the
// current password all failed their check (at least two): the password is
// then probably wrong, which fetchAsset has said once.
bool archivePasswordLooksWrong();

}  // namespace assets
