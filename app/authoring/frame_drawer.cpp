/*
 * Draws chosen show times offscreen without a window and sorts each frame into all black, all
 * white or mixed. The constructor saves the player's globals and settings. open makes a headless
 * context if none is current, an offscreen target and a freshly parsed and loaded Timeline. Each
 * draw then seeks that show and reads its pixels back. The destructor unloads what open loaded,
 * rebinds the earlier framebuffer and viewport, and restores the saved globals, so open must
 * succeed before draw is called.
 */
#include "app/authoring/frame_drawer.h"

#include <vector>

#include "assets/display_lists.h"
#include "core/diagnostics.h"
#include "core/settings.h"
#include "platform/gl.h"
#include "platform/headless_context.h"
#include "platform/offscreen_target.h"
#include "timeline/player.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/seek.h"

namespace app {

struct FrameDrawer::Held {
    // What is put back at the end.
    effects::EffectInstance* currentEntry = nullptr;
    int32_t currentNeedsPrepare = 1;
    uint8_t quitRequested = 0;
    core::AppSettings settings;
    // Framebuffer binding and viewport as they were when open began, put back by the destructor.
    GLint framebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    // The show and where it is drawn.
    std::unique_ptr<timeline::Timeline> show;
    bool loaded = false;
    platform::OffscreenTarget target;
    uint32_t fps = 30;
    uint32_t drawn = 0;
    std::vector<uint8_t> rgb;
};

FrameDrawer::FrameDrawer() : held_(std::make_unique<Held>()) {
    held_->currentEntry = timeline::currentEntry;
    held_->currentNeedsPrepare = timeline::currentNeedsPrepare;
    held_->quitRequested = core::quitRequested;
    held_->settings = core::appSettings;
}

FrameDrawer::~FrameDrawer() {
    Held& h = *held_;
    if (h.loaded) {
        const core::CollectedDiagnostics quiet;
        timeline::unloadAllEffects(*h.show);
        assets::releaseBuiltMeshes();
    }
    // Restored only when open got as far as creating the target, since the saved binding is read
    // just before that.
    if (h.target.framebuffer) {
        platform::destroyOffscreenTarget(h.target);
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(h.framebuffer));
        glViewport(h.viewport[0], h.viewport[1], h.viewport[2], h.viewport[3]);
    }
    timeline::currentEntry = h.currentEntry;
    timeline::currentNeedsPrepare = h.currentNeedsPrepare;
    core::quitRequested = h.quitRequested;
    core::appSettings = h.settings;
}

bool FrameDrawer::open(const timeline::ScriptRecord& record, uint32_t fps, std::string& error) {
    Held& h = *held_;
    // An fps of 0 becomes 1, so seeking never steps at a zero rate.
    h.fps = fps ? fps : 1;
    // The headless context, once made, stays until the process ends (as the
    // display's does).
    if (!glGetString(GL_VERSION) && !platform::createHeadlessContext(error)) return false;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &h.framebuffer);
    glGetIntegerv(GL_VIEWPORT, h.viewport);
    // The target takes the settled screen size, and the destructor undoes any change this makes to
    // appSettings.
    core::settleRenderTargetSize(core::appSettings);
    const uint32_t width = core::appSettings.screenWidth, height = core::appSettings.screenHeight;
    if (!platform::createOffscreenTarget(h.target, width, height, error)) return false;
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));

    h.show = std::make_unique<timeline::Timeline>();
    const core::CollectedDiagnostics quiet;
    parseRecordQuietly(*h.show, record, assets::loadObjectFile);
    timeline::loadAllEffects(*h.show);
    h.loaded = true;
    return true;
}

FrameLook FrameDrawer::draw(uint32_t timeMs) {
    Held& h = *held_;
    // Cleared before every frame. The value saved at construction comes back in the destructor.
    core::quitRequested = 0;
    platform::bindOffscreenTarget(h.target);
    timeline::seekShow(*h.show, timeMs, h.fps);
    timeline::drawTimelineFrameUnshown(timeMs);
    platform::readOffscreenRgb(h.target, h.rgb);
    ++h.drawn;
    return lookOfPixels(h.rgb.data(), h.rgb.size());
}

uint32_t FrameDrawer::framesDrawn() const { return held_->drawn; }

void parseRecordQuietly(timeline::Timeline& timeline, const timeline::ScriptRecord& record,
                        timeline::ObjectFileLoader loader) {
    // The loader and verbosity are swapped only for the parse and restored afterwards.
    const timeline::ObjectFileLoader loaderBefore = timeline::objectFileLoader;
    timeline::objectFileLoader = loader;
    const int verbosity = core::runOptions.verbosity;
    core::runOptions.verbosity = 0;
    timeline::parseTimelineRecord(timeline, record);
    core::runOptions.verbosity = verbosity;
    timeline::objectFileLoader = loaderBefore;
}

FrameLook lookOfPixels(const uint8_t* rgb, size_t bytes) {
    // An empty buffer counts as Mixed. Every byte is compared with the first, so {0,0,0} is Black,
    // {255,255,255} is White, and a uniform {128,128,128} is Mixed at once.
    if (bytes == 0) return FrameLook::Mixed;
    const uint8_t first = rgb[0];
    if (first != 0 && first != 255) return FrameLook::Mixed;
    for (size_t i = 1; i < bytes; ++i)
        if (rgb[i] != first) return FrameLook::Mixed;
    return first == 255 ? FrameLook::White : FrameLook::Black;
}

}  // namespace app
