// Storage of the run settings and flags.
#include "core/settings.h"

namespace core {

AppSettings appSettings;
RunOptions runOptions;
uint8_t quitRequested = 0;
uint8_t firstPassDone = 0;

void resetAppSettings() {
    appSettings = AppSettings{};
    runOptions = RunOptions{};
    quitRequested = 0;
    firstPassDone = 0;
}

bool renderTargetSizeFor(uint32_t screenWidth, RenderTargetSize& out) {
    static constexpr struct {
        uint32_t screenWidth;
        RenderTargetSize size;
    } table[] = {
        {320, {256, 128}}, {400, {256, 256}},  {512, {512, 256}},
        {640, {512, 256}}, {800, {512, 512}}, {1024, {1024, 512}},
    };
    for (const auto& row : table) {
        if (row.screenWidth == screenWidth) {
            out = row.size;
            return true;
        }
    }
    return false;
}

void fitRenderTargetToScreen(AppSettings& settings) {
    // The RTT effect copies a render-target-sized block of the frame; a size
    // left at its default on a screen smaller than that would read outside the
    // frame. Halving keeps both sides powers of two.
    while (settings.renderTargetWidth > 1 && settings.renderTargetWidth > settings.screenWidth)
        settings.renderTargetWidth /= 2;
    while (settings.renderTargetHeight > 1 && settings.renderTargetHeight > settings.screenHeight)
        settings.renderTargetHeight /= 2;
}

void settleRenderTargetSize(AppSettings& settings) {
    RenderTargetSize size;
    if (renderTargetSizeFor(settings.screenWidth, size)) {
        settings.renderTargetWidth = size.width;
        settings.renderTargetHeight = size.height;
    }
    fitRenderTargetToScreen(settings);
}

std::string dataFilePath(const char* name) {
    if (runOptions.dataDir.empty()) return name;
    std::string path = runOptions.dataDir;
    if (path.back() != '/') path += '/';
    return path + name;
}

std::string archivePath() { return dataFilePath("data.dat"); }

const char* archivePassword() { return runOptions.archivePassword.c_str(); }

}  // namespace core
