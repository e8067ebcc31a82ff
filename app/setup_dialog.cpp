// The setup dialog: asks for resolution, demo version, texture quality and
// window mode before the show's window exists. The window itself lives in
// platform/dialog_ui; what the answers mean lives in app/setup_choices.
#include "app/setup_dialog.h"

#include <string>
#include <vector>

#include "core/counted_alloc.h"
#include "core/diagnostics.h"
#include "app/setup_choices.h"
#include "assets/image.h"
#include "platform/dialog_ui.h"

namespace app {

static const char kDialogTitle[] = "Glimmerwake setup";
static const char kMenuPictureName[] = "data\\menu_final.jpg";

void runSetupDialog() {
    std::string whyNot;
    const platform::DialogUiOpen opened = platform::openDialogUi(kDialogTitle, whyNot);
    if (opened == platform::DialogUiOpen::NoDisplay) {
        // The show's own window will say what is missing.
        core::verbose("setup dialog not shown (%s); using the defaults", whyNot.c_str());
        return;
    }
    if (opened != platform::DialogUiOpen::Opened) {
        core::warn("setup dialog not shown (%s); using the defaults", whyNot.c_str());
        return;
    }

    // The picture comes at full size: the texture quality is still "High" here.
    std::vector<uint8_t> dialogBits(kDialogBitsSizeBytes);
    assets::ImageData picture;
    assets::loadImage(picture, kMenuPictureName);
    copyPictureToDib(dialogBits.data(), picture.pixels, picture.width, picture.height, picture.bytesPerPixel);
    core::countedFree(picture.pixels, picture.width * picture.height * uint32_t(picture.bytesPerPixel));

    SetupChoices choices;
    platform::DialogUiContent content;
    content.picture = dialogBits.data();
    content.pictureWidth = kDialogPictureWidth;
    content.pictureHeight = kDialogPictureHeight;
    content.resolution = {"Resolution", nullptr, kResolutionChoiceCount, &choices.resolutionIndex};
    const char* resolutionLabels[kResolutionChoiceCount];
    for (int i = 0; i < kResolutionChoiceCount; ++i) resolutionLabels[i] = resolutionChoices[i].label;
    content.resolution.items = resolutionLabels;
    content.demoVersion = {"Demo Version", scriptChoiceLabels, kScriptChoiceCount, &choices.scriptIndex};
    content.textureQuality = {"Texture Quality", textureQualityLabels, kTextureQualityChoiceCount,
                              &choices.textureQualityIndex};
    content.windowedLabel = "Windowed";
    content.windowed = &choices.windowed;
    content.acceptLabel = "Demo";
    content.declineLabel = "Die";

    const platform::DialogUiResult result = platform::runDialogUi(content);
    platform::closeDialogUi();
    if (result == platform::DialogUiResult::Accepted) {
        acceptSetupChoices(choices);
    } else {
        declineSetup();
    }
}

}  // namespace app
