// libFuzzer target: raw bytes as a picture, the way every picture of the show
// goes: the header check, the JPEG decoder (libjpeg directly at full size,
// DevIL with the shrink by the texture quality), then the layouts the uploads
// ask for. The side limit stands in for
// a GL whose largest texture is 1024, so a lying header is refused as it would
// be on such a GL and runs stay fast.
#include <cstdint>
#include <vector>

#include "core/settings.h"
#include "assets/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > UINT32_MAX) return 0;
    core::runOptions.verbosity = 0;
    assets::setGlMaxTextureSize(1024);
    // The last byte picks the texture quality (0 to 2), so the shrink is reached too.
    core::appSettings.textureQuality = data[size - 1] % 3;
    assets::ImageData image;
    assets::decodeImage(image, data, uint32_t(size - 1), "fuzz.jpg");
    if (image.pixels) {
        if (image.width == 0 || image.height == 0) __builtin_trap();
        std::vector<uint8_t> converted;
        for (int channels : {1, 3}) {
            const uint8_t* pixels = assets::imagePixelsAs(image, channels, converted);
            volatile uint8_t last = pixels[size_t(image.width) * image.height * size_t(channels) - 1];
            (void)last;
        }
    }
    assets::freeImage(image);
    return 0;
}
