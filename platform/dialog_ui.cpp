// The setup dialog's window: SDL2 window + GL 2 context, Dear ImGui for the
// controls (its SDL2 and OpenGL2 backends come compiled into Debian's libimgui).
// Stands in for the dialog template, its message loop and the DIB section that
// held the picture; the picture becomes one GL texture.
#include "platform/dialog_ui.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "backends/imgui_impl_opengl2.h"
#include "backends/imgui_impl_sdl.h"
#include "imgui.h"
#include "platform/gl.h"
#include "platform/x_window_errors.h"

namespace platform {

namespace {

// Rows of the controls under the picture, and the two columns (window pixels).
constexpr float kRowResolution = 372;  // "Resolution" list and "Texture Quality" list
constexpr float kRowVersion = 395;     // "Demo Version" list and the "Windowed" box
constexpr float kLeftLabelRight = 136;
constexpr float kLeftListX = 144;
constexpr float kLeftListWidth = 108;
constexpr float kRightColumnX = 266;
constexpr float kRightListX = 379;
constexpr float kRightListWidth = 80;
constexpr float kLabelGap = 8;

// A synthetic click: pressed on one frame, released on the next.
struct PendingClick {
    int framesLeft = 0;
    float x = 0, y = 0;
};

// The controls in keyboard order (Tab, arrows): the three lists, the box, the buttons.
enum FocusSlot { FocusResolution, FocusVersion, FocusQuality, FocusWindowed, FocusAccept, FocusDecline, kFocusSlots };

struct DialogUiState {
    SDL_Window* window = nullptr;
    SDL_GLContext glContext = nullptr;
    ImGuiContext* imgui = nullptr;
    bool videoReferenced = false;  // our own reference to SDL's video subsystem
    bool platformBackend = false;
    bool rendererBackend = false;
    GLuint pictureTexture = 0;
    PendingClick click;
    int focus = FocusResolution;
};

DialogUiState dialogUi;
DialogUiFrameHook frameHook = nullptr;
void* frameHookUser = nullptr;

// SDL drivers that make windows nobody can see (SDL falls back to "offscreen"
// by itself when no X11 or Wayland display answers).
bool driverIsInvisible(const char* driver) {
    return !driver || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
}

uint32_t textureSizeFor(uint32_t pixels) {
    uint32_t size = 1;
    while (size < pixels) size <<= 1;
    return size;
}

// The picture goes into the top-left corner of a power-of-two texture, so a GL
// without non-power-of-two textures shows it as well.
void uploadPicture(const DialogUiContent& content) {
    if (!content.picture || content.pictureWidth == 0 || content.pictureHeight == 0) return;
    const uint32_t textureWidth = textureSizeFor(content.pictureWidth);
    const uint32_t textureHeight = textureSizeFor(content.pictureHeight);
    glGenTextures(1, &dialogUi.pictureTexture);
    glBindTexture(GL_TEXTURE_2D, dialogUi.pictureTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, GLsizei(textureWidth), GLsizei(textureHeight), 0, GL_RGB,
                 GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(content.pictureWidth), GLsizei(content.pictureHeight), GL_RGB,
                    GL_UNSIGNED_BYTE, content.picture);
}

void pushEvent(const SDL_Event& event) {
    SDL_Event copy = event;
    SDL_PushEvent(&copy);
}

// Turns a test hook's input into what the viewer's own input would have been.
void applyTestInput(const DialogUiInput& input) {
    SDL_Event event{};
    switch (input.kind) {
    case DialogUiInput::None:
        break;
    case DialogUiInput::EscapeKey:
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(dialogUi.window);
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = SDLK_ESCAPE;
        event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        pushEvent(event);
        break;
    case DialogUiInput::CloseRequest:
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = SDL_GetWindowID(dialogUi.window);
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        pushEvent(event);
        break;
    case DialogUiInput::QuitRequest:
        event.type = SDL_QUIT;
        pushEvent(event);
        break;
    case DialogUiInput::Click:
        dialogUi.click = PendingClick{2, float(input.x), float(input.y)};
        break;
    case DialogUiInput::Key:
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(dialogUi.window);
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = input.key;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(input.key);
        event.key.keysym.mod = input.shift ? KMOD_LSHIFT : KMOD_NONE;
        pushEvent(event);
        break;
    }
}

// Escape, the window's close request and a quit request end the dialog as "Die".
bool eventDeclines(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
        return true;
    case SDL_WINDOWEVENT:
        return event.window.event == SDL_WINDOWEVENT_CLOSE &&
               event.window.windowID == SDL_GetWindowID(dialogUi.window);
    case SDL_KEYDOWN:
        return event.key.keysym.sym == SDLK_ESCAPE;
    default:
        return false;
    }
}

DialogUiList listInSlot(const DialogUiContent& content, int slot) {
    if (slot == FocusResolution) return content.resolution;
    if (slot == FocusVersion) return content.demoVersion;
    if (slot == FocusQuality) return content.textureQuality;
    return DialogUiList{};
}

bool slotPresent(const DialogUiContent& content, int slot) {
    if (slot == FocusWindowed) return content.windowed != nullptr;
    if (slot == FocusAccept || slot == FocusDecline) return true;
    return listInSlot(content, slot).selected != nullptr;
}

void moveFocus(const DialogUiContent& content, int step) {
    for (int tries = 0; tries < kFocusSlots; ++tries) {
        dialogUi.focus = (dialogUi.focus + step + kFocusSlots) % kFocusSlots;
        if (slotPresent(content, dialogUi.focus)) return;
    }
}

// The dialog by keyboard, as a Windows dialog is used: Tab / Shift+Tab and the
// arrows move between the controls (Up and Down pick the entry of a focused
// list), Space toggles the box, presses a button or steps a list, Return is the
// accept button and Escape (handled with the close requests) the decline one.
// True when the key decided the dialog.
bool handleKey(const SDL_Keysym& key, const DialogUiContent& content, DialogUiResult* outcome) {
    const DialogUiList list = listInSlot(content, dialogUi.focus);
    auto stepList = [&](int step) {
        if (list.itemCount > 0) *list.selected = (*list.selected + step + list.itemCount) % list.itemCount;
    };
    switch (key.sym) {
    case SDLK_TAB:
        moveFocus(content, (key.mod & KMOD_SHIFT) ? -1 : 1);
        return false;
    case SDLK_RIGHT:
        moveFocus(content, 1);
        return false;
    case SDLK_LEFT:
        moveFocus(content, -1);
        return false;
    case SDLK_DOWN:
        if (list.selected) stepList(1); else moveFocus(content, 1);
        return false;
    case SDLK_UP:
        if (list.selected) stepList(-1); else moveFocus(content, -1);
        return false;
    case SDLK_SPACE:
        if (list.selected) stepList(1);
        if (dialogUi.focus == FocusWindowed && content.windowed) *content.windowed = !*content.windowed;
        if (dialogUi.focus == FocusAccept || dialogUi.focus == FocusDecline) {
            *outcome = dialogUi.focus == FocusAccept ? DialogUiResult::Accepted : DialogUiResult::Declined;
            return true;
        }
        return false;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        *outcome = DialogUiResult::Accepted;
        return true;
    default:
        return false;
    }
}

// The focused control gets a bright frame around it, and a click moves the
// focus to what was clicked.
void markFocus(int slot) {
    if (ImGui::IsItemActivated()) dialogUi.focus = slot;
    if (dialogUi.focus != slot) return;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2),
                                        IM_COL32(255, 210, 64, 255), 0.0f, 0, 2.0f);
}

void labelAt(float x, float rowY, const char* text) {
    ImGui::SetCursorPos(ImVec2(x, rowY + ImGui::GetStyle().FramePadding.y));
    ImGui::TextUnformatted(text);
}

void listAt(float x, float rowY, float width, const DialogUiList& list, int slot) {
    if (!list.selected) return;
    ImGui::SetCursorPos(ImVec2(x, rowY));
    ImGui::SetNextItemWidth(width);
    ImGui::PushID(list.label);
    ImGui::Combo("##list", list.selected, list.items, list.itemCount);
    ImGui::PopID();
    markFocus(slot);
}

bool buttonAt(const DialogUiRect& rect, const char* label, int slot) {
    ImGui::SetCursorPos(ImVec2(float(rect.x), float(rect.y)));
    const bool pressed = ImGui::Button(label, ImVec2(float(rect.width), float(rect.height)));
    markFocus(slot);
    return pressed;
}

// Lays the dialog out and draws one frame; a pressed button sets *decided and *outcome.
void drawFrame(const DialogUiContent& content, bool* decided, DialogUiResult* outcome) {
    ImGui_ImplOpenGL2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    if (dialogUi.click.framesLeft > 0) {
        io.MousePos = ImVec2(dialogUi.click.x, dialogUi.click.y);
        io.MouseDown[0] = dialogUi.click.framesLeft == 2;
        --dialogUi.click.framesLeft;
    }
    ImGui::NewFrame();

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("setup", nullptr, flags);

    if (dialogUi.pictureTexture) {
        const float u = float(content.pictureWidth) / float(textureSizeFor(content.pictureWidth));
        const float v = float(content.pictureHeight) / float(textureSizeFor(content.pictureHeight));
        ImGui::SetCursorPos(ImVec2(float(kDialogUiPicture.x), float(kDialogUiPicture.y)));
        ImGui::Image(reinterpret_cast<ImTextureID>(uintptr_t{dialogUi.pictureTexture}),
                     ImVec2(float(content.pictureWidth), float(content.pictureHeight)), ImVec2(0, 0), ImVec2(u, v));
    }

    labelAt(kLeftLabelRight - ImGui::CalcTextSize(content.resolution.label).x, kRowResolution,
            content.resolution.label);
    listAt(kLeftListX, kRowResolution, kLeftListWidth, content.resolution, FocusResolution);
    labelAt(kLeftLabelRight - ImGui::CalcTextSize(content.demoVersion.label).x, kRowVersion,
            content.demoVersion.label);
    listAt(kLeftListX, kRowVersion, kLeftListWidth, content.demoVersion, FocusVersion);
    labelAt(kRightColumnX, kRowResolution, content.textureQuality.label);
    const float qualityX =
        std::max(kRightListX, kRightColumnX + ImGui::CalcTextSize(content.textureQuality.label).x + kLabelGap);
    listAt(qualityX, kRowResolution, kRightListWidth, content.textureQuality, FocusQuality);
    if (content.windowed) {
        ImGui::SetCursorPos(ImVec2(float(kDialogUiWindowedBox.x), float(kDialogUiWindowedBox.y)));
        ImGui::Checkbox(content.windowedLabel, content.windowed);
        markFocus(FocusWindowed);
    }
    if (buttonAt(kDialogUiAcceptButton, content.acceptLabel, FocusAccept)) {
        *decided = true;
        *outcome = DialogUiResult::Accepted;
    }
    if (buttonAt(kDialogUiDeclineButton, content.declineLabel, FocusDecline)) {
        *decided = true;
        *outcome = DialogUiResult::Declined;
    }

    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::Render();

    int drawableWidth = 0, drawableHeight = 0;
    SDL_GL_GetDrawableSize(dialogUi.window, &drawableWidth, &drawableHeight);
    glViewport(0, 0, drawableWidth, drawableHeight);
    glClearColor(0.25f, 0.25f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

void setDialogUiFrameHook(DialogUiFrameHook hook, void* user) {
    frameHook = hook;
    frameHookUser = user;
}

DialogUiOpen openDialogUi(const char* title, std::string& error) {
    auto fail = [&](DialogUiOpen result, std::string reason) {
        error = std::move(reason);
        closeDialogUi();
        return result;
    };
    if (dialogUi.window) {
        error = "the dialog is already open";
        return DialogUiOpen::Failed;
    }
    // Asked without any display, SDL would try Wayland (printing an error about
    // XDG_RUNTIME_DIR) before settling on a driver that shows nothing.
    if (!frameHook && !std::getenv("SDL_VIDEODRIVER") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        return fail(DialogUiOpen::NoDisplay, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
    }
    filterLateWindowErrors();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return fail(DialogUiOpen::NoDisplay, std::string("no display: ") + SDL_GetError());
    }
    dialogUi.videoReferenced = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!frameHook && driverIsInvisible(driver)) {
        return fail(DialogUiOpen::NoDisplay,
                    std::string("no display: SDL video driver \"") + (driver ? driver : "none") + "\" shows nothing");
    }

    dialogUi.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kDialogUiWidth,
                                       kDialogUiHeight,
                                       SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP |
                                           SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!dialogUi.window) return fail(DialogUiOpen::Failed, std::string("cannot create the window: ") + SDL_GetError());
    dialogUi.glContext = SDL_GL_CreateContext(dialogUi.window);
    if (!dialogUi.glContext) return fail(DialogUiOpen::Failed, std::string("no GL context: ") + SDL_GetError());
    SDL_GL_MakeCurrent(dialogUi.window, dialogUi.glContext);
    SDL_GL_SetSwapInterval(1);  // may fail (Xvfb): the loop waits for input anyway

    IMGUI_CHECKVERSION();
    dialogUi.imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(dialogUi.imgui);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the dialog is kept between runs
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    dialogUi.platformBackend = ImGui_ImplSDL2_InitForOpenGL(dialogUi.window, dialogUi.glContext);
    if (!dialogUi.platformBackend) return fail(DialogUiOpen::Failed, "cannot start the dialog's input handling");
    dialogUi.rendererBackend = ImGui_ImplOpenGL2_Init();
    if (!dialogUi.rendererBackend) return fail(DialogUiOpen::Failed, "cannot start the dialog's drawing");
    return DialogUiOpen::Opened;
}

DialogUiResult runDialogUi(const DialogUiContent& content) {
    if (!dialogUi.window) return DialogUiResult::Declined;
    SDL_GL_MakeCurrent(dialogUi.window, dialogUi.glContext);
    uploadPicture(content);
    SDL_ShowWindow(dialogUi.window);
    SDL_RaiseWindow(dialogUi.window);

    // ImGui settles a change (an opened list, a hover) over a frame or two, so a
    // few frames follow every input; between inputs the loop sleeps in SDL.
    constexpr int kFramesAfterInput = 3;
    int framesToDraw = kFramesAfterInput;
    bool decided = false;
    DialogUiResult outcome = DialogUiResult::Declined;
    dialogUi.focus = FocusResolution;
    if (!slotPresent(content, dialogUi.focus)) moveFocus(content, 1);
    auto take = [&](const SDL_Event& event) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        decided = eventDeclines(event);
        if (decided) outcome = DialogUiResult::Declined;
        if (!decided && event.type == SDL_KEYDOWN)
            decided = handleKey(event.key.keysym, content, &outcome);
        framesToDraw = kFramesAfterInput;
    };
    for (int frame = 0; !decided; ++frame) {
        SDL_Event event;
        if (!frameHook && framesToDraw == 0) {
            framesToDraw = 1;
            if (SDL_WaitEventTimeout(&event, 500)) take(event);
        }
        while (!decided && SDL_PollEvent(&event)) take(event);
        if (decided) break;

        drawFrame(content, &decided, &outcome);
        if (frameHook) applyTestInput(frameHook(frame, frameHookUser));
        SDL_GL_SwapWindow(dialogUi.window);
        if (framesToDraw > 0) --framesToDraw;
    }
    return outcome;
}

void closeDialogUi() {
    // The renderer backend deletes its font texture: the context must be current.
    if (dialogUi.glContext) SDL_GL_MakeCurrent(dialogUi.window, dialogUi.glContext);
    if (dialogUi.imgui) {
        ImGui::SetCurrentContext(dialogUi.imgui);
        if (dialogUi.rendererBackend) ImGui_ImplOpenGL2_Shutdown();
        if (dialogUi.platformBackend) ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(dialogUi.imgui);
    }
    if (dialogUi.glContext) {
        if (dialogUi.pictureTexture) glDeleteTextures(1, &dialogUi.pictureTexture);
        SDL_GL_MakeCurrent(dialogUi.window, nullptr);
        SDL_GL_DeleteContext(dialogUi.glContext);
    }
    if (dialogUi.window) {
        // The wait for input may have sent the window a wake-up event that the
        // server has not seen yet.
        noteWindowDestroyed(dialogUi.window);
        SDL_DestroyWindow(dialogUi.window);
    }
    if (dialogUi.videoReferenced) {
        // Key-ups, mouse and window events of the dialog must not reach the show's window.
        SDL_PumpEvents();
        SDL_FlushEvent(SDL_QUIT);
        SDL_FlushEvents(SDL_WINDOWEVENT, SDL_SYSWMEVENT);
        SDL_FlushEvents(SDL_KEYDOWN, SDL_MOUSEWHEEL);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    dialogUi = DialogUiState{};
}

}  // namespace platform
