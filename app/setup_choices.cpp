// The setup dialog's lists, its answers, and the menu picture copy.
#include "app/setup_choices.h"

#include <algorithm>
#include <cstring>

#include "core/settings.h"

namespace app {

// Each row pairs the label shown in the list with the size written into appSettings. Rows stay in
// list order, so SetupChoices' default index 3 lands on 640x480.
const ResolutionChoice resolutionChoices[kResolutionChoiceCount] = {
    {"320x240", 320, 240},  {"400x300", 400, 300},  {"512x384", 512, 384},
    {"640x480", 640, 480},  {"800x600", 800, 600},  {"1024x768", 1024, 768},
};

// Labels and file names share indices: index 1 shows "Vexor Remix" and selects "remix.dat".
const char* const scriptChoiceLabels[kScriptChoiceCount] = {"Original", "Vexor Remix"};
const char scriptChoices[kScriptChoiceCount][64] = {"original.dat", "remix.dat"};

const char* const textureQualityLabels[kTextureQualityChoiceCount] = {"High", "Medium", "Low"};

// An index from the dialog outside its list fails here, and the matching setting is left alone.
// For example, -1 fails the first test and 6 fails the second for the resolution list.
static bool inList(int index, int count) { return index >= 0 && index < count; }

void acceptSetupChoices(const SetupChoices& choices) {
    if (inList(choices.resolutionIndex, kResolutionChoiceCount)) {
        const ResolutionChoice& row = resolutionChoices[choices.resolutionIndex];
        core::appSettings.screenWidth = row.width;
        core::appSettings.screenHeight = row.height;
    }
    if (inList(choices.textureQualityIndex, kTextureQualityChoiceCount)) {
        core::appSettings.textureQuality = choices.textureQualityIndex;
    }
    // The dialog asks about "Windowed", but the setting stores the opposite, so true gives
    // fullScreen 0.
    core::appSettings.fullScreen = choices.windowed ? 0 : 1;
    if (inList(choices.scriptIndex, kScriptChoiceCount)) {
        // The whole 64-byte row is copied, trailing zeros included. The assert keeps that copy
        // exactly the size of scriptFileName, so a shorter name leaves no tail of an earlier one.
        static_assert(sizeof core::appSettings.scriptFileName == sizeof scriptChoices[0]);
        std::memcpy(core::appSettings.scriptFileName, scriptChoices[choices.scriptIndex],
                    sizeof core::appSettings.scriptFileName);
    }
}

void declineSetup() { core::quitRequested = 1; }

void copyPictureToDib(uint8_t* dialogBits, const uint8_t* pixels, uint32_t width, uint32_t height,
                      int32_t bytesPerPixel) {
    // Filling comes first, so the area a smaller picture does not cover, and the whole area for a
    // refused picture, stays grey.
    std::memset(dialogBits, kDialogFillByte, kDialogBitsSizeBytes);
    if (!pixels || bytesPerPixel < 1 || bytesPerPixel > 4) return;

    // Grey pictures (1 or 2 bytes a pixel) take their first byte for all three
    // channels; colour ones their first three. Alpha is dropped.
    const bool grey = bytesPerPixel < 3;
    const size_t sourcePixelBytes = size_t(bytesPerPixel);
    const size_t sourceRowBytes = size_t{width} * sourcePixelBytes;
    // Clipping: a 640x480 picture copies 359 rows of 512 columns, and a 300x200 one copies 200
    // rows of 300, the rest staying grey.
    const uint32_t rows = std::min(height, kDialogPictureHeight);
    const uint32_t columns = std::min(width, kDialogPictureWidth);
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* source = pixels + size_t{row} * sourceRowBytes;
        // The destination row stride is always 1536 bytes, whatever the picture's width; the
        // source stride is width times bytesPerPixel.
        uint8_t* destination = dialogBits + size_t{row} * kDialogPictureWidth * 3;
        // Three-byte pixels are already R, G, B, so each clipped row is a single copy.
        if (bytesPerPixel == 3) {
            std::memcpy(destination, source, size_t{columns} * 3);
            continue;
        }
        // The source moves by the whole pixel size, so the alpha byte of 2- and 4-byte pixels is
        // stepped over and never read.
        for (uint32_t column = 0; column < columns; ++column, source += sourcePixelBytes) {
            destination[3 * column + 0] = source[0];
            destination[3 * column + 1] = grey ? source[0] : source[1];
            destination[3 * column + 2] = grey ? source[0] : source[2];
        }
    }
}

}  // namespace app
