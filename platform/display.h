// Stands in for the Win32 window, its WGL context, the display-mode change and
// the message queue. Every frame is drawn into an offscreen target of exactly
// the show's size; presenting scales it into the window with the aspect kept
// (black bars). Full screen is a desktop-sized borderless window: the display
// mode never changes. Headless runs use an EGL surfaceless context and the
// same target, and have no window at all.
#pragma once

#include <cstdint>
#include <string>

#include "platform/offscreen_target.h"

namespace platform {

// One event of the window's queue, reduced to what the show handles.
struct DisplayEvent {
    enum Kind { Paint, KeyDown, Close, MouseMotion, MouseButton, MouseWheel, Other };
    Kind kind = Paint;
    int32_t keyCode = 0;  // KeyDown: kEscapeKey for Escape, another value for other keys
    bool altDown = false; // KeyDown: an Alt key was held
    bool shift = false;   // KeyDown: a Shift key was held
    // Mouse events: the pointer in drawable pixels from the window's top left;
    // MouseButton: which (1 left, 2 middle, 3 right) and pressed or released;
    // MouseWheel: notches, positive away from the viewer.
    int32_t x = 0, y = 0;
    int32_t button = 0;
    bool pressed = false;
    int32_t wheel = 0;
};
inline constexpr int32_t kEscapeKey = 27;
inline constexpr int32_t kReturnKey = 13;
inline constexpr int32_t kF11Key = 0x40000044;  // SDL's code for F11 (scancode 68 | 1 << 30)
// The keys authoring uses (SDL's key codes).
inline constexpr int32_t kSpaceKey = ' ';
inline constexpr int32_t kLetterHKey = 'h';
inline constexpr int32_t kRightKey = (1 << 30) | 79;
inline constexpr int32_t kLeftKey = (1 << 30) | 80;
inline constexpr int32_t kHomeKey = (1 << 30) | 74;
inline constexpr int32_t kPageUpKey = (1 << 30) | 75;
inline constexpr int32_t kPageDownKey = (1 << 30) | 78;
inline constexpr int32_t kF1Key = (1 << 30) | 58;
inline constexpr int32_t kF12Key = (1 << 30) | 69;
inline constexpr int32_t kPeriodKey = '.';
inline constexpr int32_t kCommaKey = ',';
inline constexpr int32_t kTabKey = '\t';
inline constexpr int32_t kLetterCKey = 'c';

// Opens the SDL window (no GL context yet). It can be resized; the drawable
// size (not the window's, which differs on HiDPI screens) decides the picture. Fails with a reason when no
// display can be reached: SDL's silent fallback to its offscreen driver
// counts as failure unless SDL_VIDEODRIVER asks for it.
bool openDisplayWindow(const char* title, uint32_t width, uint32_t height, bool fullScreen, std::string& error);

// Creates the GL context (on the window, or headless when no window was
// opened) and the offscreen target of width x height, bound for drawing.
bool createDisplayContext(uint32_t width, uint32_t height, std::string& error);

bool displayHasWindow();

// A headless present waits for the frame's drawing to be finished, as a swap
// would (on by default); off while something else bounds the frames queued
// (the capture's reading thread), so the next frame is prepared while the
// renderer's threads still draw this one.
void setHeadlessPresentFinishes(bool finish);

// Asks the driver to wait for the display's refresh when presenting (on) or
// not. False when the driver refuses (Xvfb does): frames then go out at once.
bool setPresentSync(bool on);

// Gives the window its icon: width x height RGBA pixels, top row first.
void setWindowIcon(const uint8_t* rgba, int width, int height);

// Switches the window between full screen (desktop-sized, borderless, no mode
// change) and a window of the show's size. Nothing without a window.
void toggleFullScreen();
bool displayIsFullScreen();
const OffscreenTarget& displayTarget();

// Whether the current GL context draws on the processors (Mesa's llvmpipe,
// softpipe or its older software rasteriser), by the renderer's name.
bool rendererIsSoftware();

// The next pending event, or a Paint when none is pending: the rhythm of a
// window that is never validated. Headless runs see only Paint, plus a Close
// on SIGINT or SIGTERM and whatever was posted.
DisplayEvent nextDisplayEvent();
// Queues an event ahead of the window's own (signals and tests use it).
void postDisplayEvent(DisplayEvent event);

// Window: scales the target into the window's back buffer and swaps.
// Headless: waits for the frame's GL work to finish, as a swap would. GL
// state the effects may rely on is left as found.
void presentFrame();

// Something drawn over the picture in the window's back buffer after it is
// scaled there and before the swap (drawable pixels, GL's framebuffer 0), so
// it is never in the offscreen target. Null: nothing. Windows only.
using PresentOverlay = void (*)(int drawableWidth, int drawableHeight);
void setPresentOverlay(PresentOverlay overlay);

// The mouse pointer is hidden in full screen; while something on the window
// wants it (the timeline view), it shows there too.
void showPointer(bool wanted);

// The desktop's clipboard (SDL's): false with SDL's reason when it refuses.
bool setClipboardText(const std::string& text, std::string& error);
std::string clipboardText();

// Releases the context and the window and shows the cursor again.
void closeDisplay();

// Where a width x height picture lands in a window of the given size, scaled
// with its aspect kept and centred (x, y from the bottom left, as GL counts).
struct ScaledRect {
    int32_t x, y, width, height;
};
ScaledRect fitWithAspect(uint32_t width, uint32_t height, int32_t windowWidth, int32_t windowHeight);

}  // namespace platform
