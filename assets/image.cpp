// Picture loading: an archive member decoded as JPEG, shrunk by the texture
// quality with ILU's bilinear filter, copied out as 8-bit channels in R, G,
// B(, A) order, top row first.
//
// Two decoders give the same pixels. Full-size grey and YCbCr pictures (every
// picture the show has at the default quality) are decoded with libjpeg
// directly: each call has its own decoder, so pictures can be decoded on
// several threads at once, and no copy is made. Everything else (a shrunk
// picture, other colour spaces) goes through DevIL, which binds one image for
// the whole process: one call at a time.
#include "assets/image.h"

#include <IL/il.h>
#include <IL/ilu.h>
#include <jpeglib.h>

#include <atomic>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "assets/fetch.h"
#include "assets/warn_once.h"
#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "core/text.h"

namespace assets {

// DevIL keeps its errors on a stack; one left over from a failed load would
// surface after a later, successful one.
static void drainImageErrors() {
    while (ilGetError() != IL_NO_ERROR) {
    }
}

// A marker segment holds at most 65535 bytes with its length: padding longer
// than that cannot be skipped over whole.
constexpr size_t kEndMarkerPadding = 65540;

// Set by the GL thread at its first upload, read by decoders on any thread.
static std::atomic<uint32_t> glMaxTextureSide{0};

uint32_t maxPictureSide() {
    const uint32_t side = glMaxTextureSide.load(std::memory_order_relaxed);
    return side > 0 && side < kMaxPictureSide ? side : kMaxPictureSide;
}

void setGlMaxTextureSize(uint32_t side) { glMaxTextureSide.store(side, std::memory_order_relaxed); }

// JPEG markers: 0xFF, a code, then (for all but the standalone ones) a 16-bit
// big-endian length counting itself. The frame header (SOF0 to SOF15 except
// 0xC4 DHT, 0xC8 JPG and 0xCC DAC) holds precision, height, width.
bool jpegClaimedSize(const uint8_t* data, uint32_t sizeBytes, uint32_t& width, uint32_t& height) {
    width = height = 0;
    if (!data || sizeBytes < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
    uint32_t at = 2;
    while (at + 4 <= sizeBytes) {
        // The decoder skips stray bytes before a marker (with a warning of
        // its own), so the scan does too: it must find the frame header the
        // decoder will use, not stop short of it.
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        const uint8_t code = data[at + 1];
        if (code == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (code == 0xD9 || code == 0xDA) return false;  // end of image, or entropy-coded data before any frame
        const uint32_t length = (uint32_t(data[at + 2]) << 8) | data[at + 3];
        if (length < 2) return false;
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > sizeBytes) return false;
            height = (uint32_t(data[at + 5]) << 8) | data[at + 6];
            width = (uint32_t(data[at + 7]) << 8) | data[at + 8];
            return true;
        }
        at += 2 + length;
    }
    return false;
}

void freeImage(ImageData& image) {
    core::countedFree(image.pixels, imageSizeBytes(image));
    image = ImageData{};
}

static int clampedQuality() {
    const int quality = core::appSettings.textureQuality;
    return quality < 0 ? 0 : quality > 2 ? 2 : quality;
}

namespace {

// libjpeg ends a failed decode through error_exit, which must not return:
// back to the setjmp in decodeDirectly. Its warnings (corrupt data, a
// premature end) are not printed: DevIL never printed them either.
struct DecodeErrors {
    jpeg_error_mgr manager;
    std::jmp_buf failed;
};

[[noreturn]] void leaveFailedDecode(j_common_ptr decoder) {
    std::longjmp(reinterpret_cast<DecodeErrors*>(decoder->err)->failed, 1);
}

void sayNothing(j_common_ptr) {}

enum class Direct { Decoded, Failed, NotHandled };

}  // namespace

// The direct decoder: grey or YCbCr, at full size. A read past the end of the
// data finds an end-of-image marker (libjpeg's memory source inserts one), as
// the padding gives DevIL below, so a cut-short picture decodes as far as it
// goes. The pixel block is allocated only once the header has been read, and
// released again if the decode fails.
static Direct decodeDirectly(ImageData& image, const uint8_t* data, uint32_t sizeBytes, bool colourWithAlpha) {
    jpeg_decompress_struct decoder;
    DecodeErrors errors;
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveFailedDecode;
    errors.manager.output_message = sayNothing;
    // Set before the jump point and changed after it: volatile, so a failure
    // sees the block it must release.
    uint8_t* volatile pixels = nullptr;
    volatile uint32_t blockBytes = 0;
    if (setjmp(errors.failed)) {
        jpeg_destroy_decompress(&decoder);
        core::countedFree(pixels, blockBytes);
        return Direct::Failed;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, data, sizeBytes);
    jpeg_read_header(&decoder, TRUE);
    const bool grey = decoder.jpeg_color_space == JCS_GRAYSCALE && decoder.num_components == 1;
    const bool colour = decoder.jpeg_color_space == JCS_YCbCr && decoder.num_components == 3;
    if (!grey && !colour) {
        jpeg_destroy_decompress(&decoder);
        return Direct::NotHandled;
    }
    // Four bytes a pixel, alpha 255: the layout a texture keeps, so the upload is a copy.
    if (colour && colourWithAlpha) decoder.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&decoder);
    const uint32_t width = decoder.output_width, height = decoder.output_height;
    const uint32_t channels = uint32_t(decoder.output_components);
    const uint64_t bytes = uint64_t(width) * height * channels;
    if (width == 0 || height == 0 || bytes > UINT32_MAX) {
        jpeg_destroy_decompress(&decoder);
        return Direct::NotHandled;  // DevIL says what is wrong with its size
    }
    blockBytes = uint32_t(bytes);
    pixels = static_cast<uint8_t*>(core::countedAlloc(blockBytes));
    const size_t rowBytes = size_t(width) * channels;
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = pixels + size_t(decoder.output_scanline) * rowBytes;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    image.width = width;
    image.height = height;
    image.bytesPerPixel = int32_t(channels);
    image.pixels = pixels;
    image.alphaOpaque = channels == 4;
    return Direct::Decoded;
}

// DevIL binds one current image for the whole process.
static std::mutex devilInUse;

void decodeImageWithDevil(ImageData& image, const uint8_t* data, uint32_t sizeBytes, const char* name,
                          std::string& problem) {
    image = ImageData{};
    std::lock_guard<std::mutex> oneAtATime(devilInUse);

    // The library is set up on every call, so no call depends on another's
    // state. Rows must come top first whatever the file says.
    ilInit();
    iluInit();
    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    drainImageErrors();

    ILuint imageName = 0;
    ilGenImages(1, &imageName);
    ilBindImage(imageName);

    // DevIL's JPEG reader never ends when the decoder asks for bytes past the
    // end of the data (a cut-short picture, or a marker whose length runs past
    // the end): it reports the failed read and hands back nothing, again and
    // again. So the decoder gets the picture followed by more end-of-image
    // markers than the longest marker segment can skip: every read that runs
    // past the picture finds an end-of-image marker, which ends the decoding.
    std::vector<uint8_t> padded;
    if (data && sizeBytes > 0) {
        padded.reserve(size_t(sizeBytes) + kEndMarkerPadding);
        padded.assign(data, data + sizeBytes);
        for (size_t k = 0; k < kEndMarkerPadding; k += 2) {
            padded.push_back(0xFF);
            padded.push_back(0xD9);
        }
    }
    bool decoded = !padded.empty() && padded.size() <= UINT32_MAX &&
                   ilLoadL(IL_JPG, padded.data(), ILuint(padded.size())) == IL_TRUE;
    padded = std::vector<uint8_t>();
    drainImageErrors();
    if (!decoded) {
        problem = core::formatText("picture '%s' is not a readable JPEG", name);
        ilDeleteImages(1, &imageName);
        return;
    }

    int width = ilGetInteger(IL_IMAGE_WIDTH);
    int height = ilGetInteger(IL_IMAGE_HEIGHT);
    int bytesPerPixel = ilGetInteger(IL_IMAGE_BYTES_PER_PIXEL);

    const int quality = clampedQuality();
    if (quality != 0 && width > 0 && height > 0) {
        // Halve or quarter; a side never shrinks below one pixel.
        int scaledWidth = width >> quality;
        int scaledHeight = height >> quality;
        iluImageParameter(ILU_FILTER, ILU_BILINEAR);
        iluScale(scaledWidth > 0 ? scaledWidth : 1, scaledHeight > 0 ? scaledHeight : 1, 1);
        drainImageErrors();
        width = ilGetInteger(IL_IMAGE_WIDTH);
        height = ilGetInteger(IL_IMAGE_HEIGHT);
    }

    // Copy formats: luminance for 1 byte, RGBA for 4, RGB for anything else;
    // the block is sized for what is actually copied.
    ILenum format = IL_RGB;
    if (bytesPerPixel == 1) format = IL_LUMINANCE;
    else if (bytesPerPixel == 4) format = IL_RGBA;
    else bytesPerPixel = 3;

    uint64_t blockBytes = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0) * uint64_t(bytesPerPixel);
    if (width <= 0 || height <= 0 || blockBytes > UINT32_MAX) {
        problem = core::formatText("picture '%s' has an unusable size (%d x %d)", name, width, height);
        ilDeleteImages(1, &imageName);
        drainImageErrors();
        return;
    }

    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.bytesPerPixel = bytesPerPixel;
    image.pixels = static_cast<uint8_t*>(core::countedAlloc(static_cast<uint32_t>(blockBytes)));
    ilCopyPixels(0, 0, 0, image.width, image.height, 1, format, IL_UNSIGNED_BYTE, image.pixels);
    drainImageErrors();
    ilDeleteImages(1, &imageName);
}

void decodePicture(ImageData& image, const uint8_t* data, uint32_t sizeBytes, const char* memberName,
                   std::string& problem, bool colourWithAlpha) {
    image = ImageData{};
    problem.clear();
    const char* name = memberName ? memberName : "";

    // A header that claims more than any texture can hold is refused before
    // the decoder allocates for it. A JPEG the decoder can read has a frame
    // header before its first scan, so one the scan cannot find is no picture.
    uint32_t claimedWidth = 0, claimedHeight = 0;
    if (!jpegClaimedSize(data, sizeBytes, claimedWidth, claimedHeight)) {
        problem = core::formatText("picture '%s' is not a readable JPEG", name);
        return;
    }
    if (claimedWidth > maxPictureSide() || claimedHeight > maxPictureSide()) {
        problem =
            core::formatText("picture '%s' claims %u x %u pixels, more than the %u a side the show can use; not loaded",
                             name, claimedWidth, claimedHeight, maxPictureSide());
        return;
    }
    if (clampedQuality() == 0) {
        const Direct direct = decodeDirectly(image, data, sizeBytes, colourWithAlpha);
        if (direct == Direct::Decoded) return;
        if (direct == Direct::Failed) {
            problem = core::formatText("picture '%s' is not a readable JPEG", name);
            return;
        }
    }
    decodeImageWithDevil(image, data, sizeBytes, name, problem);
}

void decodeImage(ImageData& image, const uint8_t* data, uint32_t sizeBytes, const char* memberName) {
    std::string problem;
    decodePicture(image, data, sizeBytes, memberName, problem);
    if (!problem.empty()) warnEntry(memberName ? memberName : "", "%s", problem.c_str());
}

bool loadImageOrSayWhy(ImageData& image, const char* memberName, std::string& fetchError) {
    uint32_t sizeBytes = 0;
    uint8_t* data = fetchAsset(memberName, sizeBytes, fetchError);
    if (!data) {
        image = ImageData{};
        return false;
    }
    decodeImage(image, data, sizeBytes, memberName);
    std::free(data);
    return true;
}

void loadImage(ImageData& image, const char* memberName) {
    std::string why;
    if (!loadImageOrSayWhy(image, memberName, why))
        warnEntry(memberName, "%s: cannot read picture '%s': %s", core::archivePath().c_str(),
                  memberName ? memberName : "", why.c_str());
}

const uint8_t* imagePixelsAs(const ImageData& image, int wantBytesPerPixel, std::vector<uint8_t>& out) {
    const int have = image.bytesPerPixel;
    if (have == wantBytesPerPixel || !image.pixels) return image.pixels;
    const size_t pixelCount = size_t(image.width) * image.height;
    out.assign(pixelCount * size_t(wantBytesPerPixel), 0);
    const uint8_t* source = image.pixels;
    for (size_t i = 0; i < pixelCount; ++i, source += have) {
        uint8_t red, green, blue;
        if (have >= 3) {
            red = source[0];
            green = source[1];
            blue = source[2];
        } else {
            red = green = blue = source[0];
        }
        uint8_t* target = &out[i * size_t(wantBytesPerPixel)];
        if (wantBytesPerPixel == 1) {
            // Rec. 601 luma in 8-bit fixed point.
            target[0] = uint8_t((77u * red + 150u * green + 29u * blue + 128u) >> 8);
        } else {
            target[0] = red;
            target[1] = green;
            target[2] = blue;
            for (int c = 3; c < wantBytesPerPixel; ++c) target[c] = 255;
        }
    }
    return out.data();
}

}  // namespace assets
