// Single frames of a show drawn headless, exactly as --frames draws them, for
// what the script alone cannot tell: what the whole frame shows. The show is
// loaded into a Timeline of its own (effect types and meshes read from the
// archive) and each frame drawn at the settings' size into a target of its
// own, in the GL context that is current or, when there is none, in a
// headless one made for it then.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "timeline/registry.h"
#include "timeline/script_parser.h"
#include "timeline/script_reader.h"

namespace app {

enum class FrameLook { White, Black, Mixed };

// The Timeline of record as the parser builds it, each FXLOADOBJ handed to
// loader, with nothing said: what the parser would warn about, the checker
// has said.
void parseRecordQuietly(timeline::Timeline& timeline, const timeline::ScriptRecord& record,
                        timeline::ObjectFileLoader loader);

class FrameDrawer {
public:
    FrameDrawer();
    // Unloads the show, frees the target and puts back the player's place, the
    // run settings and the GL framebuffer and viewport it found.
    ~FrameDrawer();
    FrameDrawer(const FrameDrawer&) = delete;
    FrameDrawer& operator=(const FrameDrawer&) = delete;

    // Loads the show of record for drawing on the fixed clock at fps. What the
    // loading warns about is not said (the checker has fetched every asset
    // itself). False with the reason when there is no GL to draw with.
    bool open(const timeline::ScriptRecord& record, uint32_t fps, std::string& error);
    // The frame at timeMs (a frame time at fps): the show re-simulated from 0
    // to the frame before it, then that frame drawn. Needs open.
    FrameLook draw(uint32_t timeMs);
    uint32_t framesDrawn() const;

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

// Every pixel white, every pixel black, or anything else (RGB bytes).
FrameLook lookOfPixels(const uint8_t* rgb, size_t bytes);

}  // namespace app
