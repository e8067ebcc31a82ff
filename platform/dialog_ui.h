// The setup dialog's window, standing in for the Windows dialog resource and its
// DIB section: a small borderless SDL window, centred on the desktop and kept on
// top, drawn with Dear ImGui on GL 2. It knows the dialog's layout, not what the
// choices mean; nothing is written to disk.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// One drop-down list: its caption and entries in the order shown. selected holds
// the entry shown first and receives the viewer's pick.
struct DialogUiList {
    const char* label = "";
    const char* const* items = nullptr;
    int itemCount = 0;
    int* selected = nullptr;
};

struct DialogUiContent {
    const uint8_t* picture = nullptr;  // pictureWidth x pictureHeight, RGB, top row first
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    DialogUiList resolution;
    DialogUiList demoVersion;
    DialogUiList textureQuality;
    const char* windowedLabel = "";
    bool* windowed = nullptr;
    const char* acceptLabel = "";
    const char* declineLabel = "";
};

enum class DialogUiResult { Accepted, Declined };

// Makes the (still hidden) window and its GL context. Anything but Opened comes
// with a one-line reason in error, and SDL is then left as it was found.
enum class DialogUiOpen { Opened, NoDisplay, Failed };
DialogUiOpen openDialogUi(const char* title, std::string& error);

// Shows the window and runs it until the viewer chooses. Escape, a close request
// (window manager, Alt+F4) and a quit request all count as declining. By
// keyboard: Tab / Shift+Tab and Left / Right move the focus (drawn as a bright
// frame) through the lists, the box and the buttons; Up / Down pick a focused
// list's entry; Space toggles the box, presses a button, steps a list; Return
// accepts.
DialogUiResult runDialogUi(const DialogUiContent& content);

// Destroys the window, its GL context and the ImGui context, drops the input it
// left queued, and leaves SDL's video subsystem as openDialogUi found it, so the
// show's window can be made next.
void closeDialogUi();

// The window's fixed layout, in window pixels (the original dialog's units at
// 6 x 13 base units: 1.5 pixels a unit across, 1.625 down).
struct DialogUiRect {
    int x, y, width, height;
};
inline constexpr int kDialogUiWidth = 512;
inline constexpr int kDialogUiHeight = 453;
inline constexpr DialogUiRect kDialogUiPicture{0, 0, 512, 359};
inline constexpr DialogUiRect kDialogUiWindowedBox{266, 395, 19, 19};  // the box, not its label
inline constexpr DialogUiRect kDialogUiAcceptButton{155, 423, 75, 23};
inline constexpr DialogUiRect kDialogUiDeclineButton{281, 423, 75, 23};

// Test access. A frame hook is called after each frame is drawn and before it is
// shown, with the dialog's GL context current (so a test can read pixels back);
// the input it returns is given to the next frames as if the viewer had given it.
// While a hook is set the dialog draws continuously and also runs on a display
// nobody can see (SDL's offscreen driver).
struct DialogUiInput {
    enum Kind { None, EscapeKey, CloseRequest, QuitRequest, Click, Key };
    Kind kind = None;
    int x = 0, y = 0;    // for Click: where, in window pixels
    int32_t key = 0;     // for Key: SDL's key code ('\t', ' ', '\r', or an arrow's)
    bool shift = false;  // for Key: with Shift held
};
using DialogUiFrameHook = DialogUiInput (*)(int frameIndex, void* user);
void setDialogUiFrameHook(DialogUiFrameHook hook, void* user);

}  // namespace platform
