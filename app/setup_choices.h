// What the setup dialog offers and what its answers do to the run settings, kept
// apart from any window so it can be driven directly: the three lists of choices
// in their order, the defaults, "Demo", "Die"/Escape, and the menu picture copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

struct ResolutionChoice {
    char label[64];
    uint32_t width;
    uint32_t height;
};

inline constexpr int kResolutionChoiceCount = 6;
inline constexpr int kScriptChoiceCount = 2;
inline constexpr int kTextureQualityChoiceCount = 3;

// The lists in the order the viewer sees them. A texture-quality entry's index is
// the textureQuality value it stands for.
extern const ResolutionChoice resolutionChoices[kResolutionChoiceCount];
extern const char* const scriptChoiceLabels[kScriptChoiceCount];
extern const char scriptChoices[kScriptChoiceCount][64];  // script file of each demo version
extern const char* const textureQualityLabels[kTextureQualityChoiceCount];

// The viewer's picks: an index into each list, and the "Windowed" box. The
// initial values are what the dialog shows first: "640x480", "Original",
// "High", not windowed.
struct SetupChoices {
    int resolutionIndex = 3;
    int scriptIndex = 0;
    int textureQualityIndex = 0;
    bool windowed = false;
};

// "Demo": writes the picks into appSettings (screen size, fullScreen = not
// windowed, textureQuality, scriptFileName). A list index outside its list
// leaves that setting as it was.
void acceptSetupChoices(const SetupChoices& choices);

// "Die", Escape or closing the dialog: sets quitRequested and changes nothing else.
void declineSetup();

// The dialog's picture area: 512 x 359 pixels, 3 bytes each in R, G, B order,
// rows of 1536 bytes top row first (the layout its GL texture is made from).
inline constexpr uint32_t kDialogPictureWidth = 512;
inline constexpr uint32_t kDialogPictureHeight = 359;
inline constexpr size_t kDialogBitsSizeBytes = size_t{kDialogPictureWidth} * kDialogPictureHeight * 3;
inline constexpr uint8_t kDialogFillByte = 0x3F;  // dark grey where no picture pixel lands

// Fills dialogBits (kDialogBitsSizeBytes) with the grey, then puts the picture
// over it right side up from the top-left corner: pixels is width x height
// pixels of bytesPerPixel bytes (1 grey, 2 grey + alpha, 3 RGB, 4 RGBA), top
// row first, as assets::loadImage delivers them. Only the part inside 512 x 359
// is copied; a missing picture or another pixel size leaves the grey.
void copyPictureToDib(uint8_t* dialogBits, const uint8_t* pixels, uint32_t width, uint32_t height,
                      int32_t bytesPerPixel);

}  // namespace app
