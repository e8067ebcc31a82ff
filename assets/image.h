// Pictures from the archive, decoded into 8-bit pixels top row first and
// shrunk by the texture quality.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assets {

struct ImageData {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t bytesPerPixel = 0;  // 1 grey, 3 RGB, 4 RGBA; 0 in the empty record
    uint8_t* pixels = nullptr;  // width * height * bytesPerPixel, from core::countedAlloc
    bool alphaOpaque = false;   // 4 bytes a pixel whose alpha is 255 throughout (decoded so)
};

// Size of the pixel block, the size countedFree wants back.
inline uint32_t imageSizeBytes(const ImageData& image) {
    return image.width * image.height * static_cast<uint32_t>(image.bytesPerPixel > 0 ? image.bytesPerPixel : 0);
}

// Always fills image (whatever it held is overwritten, not released). The
// member is fetched from the archive and decoded as JPEG whatever its name,
// then shrunk by 2^textureQuality. A failed fetch or decode gives the empty
// record (0 x 0, bytesPerPixel 0, no pixels) and one warning line.
void loadImage(ImageData& image, const char* memberName);

// The decoding half of loadImage, for bytes already in memory (tests, tools).
// memberName only names the picture in warnings.
void decodeImage(ImageData& image, const uint8_t* data, uint32_t sizeBytes, const char* memberName);

// decodeImage without the warning: problem receives the line decodeImage
// would warn (empty when the picture decoded). Safe on any thread, several at
// once: what needs the process-wide DevIL takes it one call at a time. With
// colourWithAlpha, a colour picture decoded at full size comes as RGBA with
// alpha 255 (4 bytes a pixel), which uploads without a conversion.
void decodePicture(ImageData& image, const uint8_t* data, uint32_t sizeBytes, const char* memberName,
                   std::string& problem, bool colourWithAlpha = false);

// The DevIL half of decodePicture (it also shrinks by the texture quality),
// without the header checks: decodePicture uses it for what libjpeg is not
// asked to decode, and tests hold the two decoders to the same pixels.
void decodeImageWithDevil(ImageData& image, const uint8_t* data, uint32_t sizeBytes, const char* name,
                          std::string& problem);

// The largest side a picture may claim: 16384, or the GL's largest texture
// when that is known and smaller. A picture whose header claims more is
// refused before it is decoded, since decoding alone would cost gigabytes.
inline constexpr uint32_t kMaxPictureSide = 16384;
uint32_t maxPictureSide();
// Called once a GL context can say its GL_MAX_TEXTURE_SIZE; 0 or anything
// above kMaxPictureSide leaves kMaxPictureSide.
void setGlMaxTextureSize(uint32_t side);

// The size a JPEG's frame header claims, read without decoding: false when no
// frame header is found before the data ends.
bool jpegClaimedSize(const uint8_t* data, uint32_t sizeBytes, uint32_t& width, uint32_t& height);

// Like loadImage, but a picture that cannot be fetched from the archive gives
// the empty record and false with the reason, and no warning, so callers that
// load many pictures can say what is missing in one line. Decoding problems
// are still warned about.
bool loadImageOrSayWhy(ImageData& image, const char* memberName, std::string& fetchError);

// Releases the pixel block with countedFree and empties the record.
void freeImage(ImageData& image);

// The image's pixels laid out with wantBytesPerPixel channels (1 grey or
// 3 RGB): a copy when the layouts differ, so an upload that expects a given
// layout never reads past the block. Grey becomes (L, L, L); colour becomes
// its luma; alpha is dropped. Returns the image's own pixels when they already
// fit, else out.data().
const uint8_t* imagePixelsAs(const ImageData& image, int wantBytesPerPixel, std::vector<uint8_t>& out);

}  // namespace assets
