/*
 * Fetches the flare image from the archive, defines the bound GL texture from it, and deletes a
 * sprite's texture and list on unload. When the image is missing or short, the texture gets black
 * texels instead. One flag, shared by the fetch and the define, limits the warnings until
 * resetFlareImageWarning clears it.
 */
#include "effects/overlay/flare_image.h"

#include <vector>

#include "core/diagnostics.h"
#include "core/settings.h"
#include "assets/fetch.h"
#include "platform/gl.h"

namespace overlay {

// Once set, neither warning below prints again.
static bool flareImageWarned = false;

void deleteSprite(uint32_t& texture, uint32_t& list) {
    // A zero name is skipped, and both names are zeroed, so a second call deletes nothing.
    const GLuint name = texture;
    if (name) glDeleteTextures(1, &name);
    if (list) glDeleteLists(list, 1);
    texture = 0;
    list = 0;
}

uint8_t* fetchFlareImage(uint32_t& sizeBytes) {
    std::string why;
    uint8_t* data = assets::fetchAsset(kFlareImageName, sizeBytes, why);
    if (!data) {
        // A read lost to a wrong password stays silent here and leaves the flag unset.
        if (!flareImageWarned && !assets::lostToWrongPassword(kFlareImageName)) {
            core::warn("%s: cannot read the flare image '%s': %s; the flare sprites stay black",
                       core::archivePath().c_str(), kFlareImageName, why.c_str());
            flareImageWarned = true;
        }
        return nullptr;
    }
    return data;
}

void defineFlareTexture(const uint8_t* data, uint32_t sizeBytes) {
    // A short image would make GL read past the block: use black texels instead.
    std::vector<uint8_t> black;
    const uint8_t* pixels = data;
    if (!data || sizeBytes < kFlareImageBytes) {
        if (data && !flareImageWarned && !assets::lostToWrongPassword(kFlareImageName)) {
            core::warn("'%s' holds %u bytes, not %u; the flare sprites stay black", kFlareImageName, sizeBytes,
                      kFlareImageBytes);
        }
        // This is set even for null data, so a failed fetch followed by this define warns at most
        // once.
        flareImageWarned = true;
        // These are 12288 zero bytes, a whole image, so GL never reads past the vector.
        black.assign(kFlareImageBytes, 0);
        pixels = black.data();
    }
    // Rows of 192 bytes suit GL's default unpack alignment of 4.
    glTexImage2D(GL_TEXTURE_2D, 0, 3, kFlareImageSide, kFlareImageSide, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
}

void resetFlareImageWarning() { flareImageWarned = false; }

}  // namespace overlay
