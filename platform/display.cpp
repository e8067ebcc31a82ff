#include "platform/display.h"

#include <SDL2/SDL.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/gl.h"
#include "platform/headless_context.h"

namespace platform {

namespace {

struct DisplayState {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    bool videoStarted = false;
    bool cursorHidden = false;
    bool headless = false;
    bool presentFinishes = true;
    bool signalsCaught = false;
    bool fullScreen = false;
    int windowedWidth = 0;   // the window's size when it leaves full screen
    int windowedHeight = 0;
    OffscreenTarget target;
    std::deque<DisplayEvent> posted;
    PresentOverlay presentOverlay = nullptr;
    bool pointerWanted = false;
};

DisplayState display;
volatile std::sig_atomic_t stopSignalled = 0;

extern "C" void onStopSignal(int) { stopSignalled = 1; }

std::string sdlFailure(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

}  // namespace

bool openDisplayWindow(const char* title, uint32_t width, uint32_t height, bool fullScreen, std::string& error) {
    const char* requestedDriver = std::getenv("SDL_VIDEODRIVER");
    if (!requestedDriver && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        error = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = sdlFailure("cannot start SDL video");
        return false;
    }
    display.videoStarted = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool invisible = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    if (invisible && !(requestedDriver && std::strcmp(requestedDriver, driver) == 0)) {
        error = std::string("no display: SDL could only start its '") + driver + "' video driver";
        closeDisplay();
        return false;
    }

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

    // Full screen: a borderless window the size of the desktop, no mode change.
    // Windowed: the client area is exactly the show's size, at the top left.
    // The full-screen window is also made at the desktop's size and place, so
    // it covers the screen even where no window manager applies the state.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    SDL_Rect bounds = {0, 0, static_cast<int>(width), static_cast<int>(height)};
    if (fullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        SDL_Rect desktop;
        if (SDL_GetDisplayBounds(0, &desktop) == 0) bounds = desktop;
    }
    display.window = SDL_CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h, flags);
    if (!display.window) {
        error = sdlFailure("cannot create the window");
        closeDisplay();
        return false;
    }
    display.fullScreen = fullScreen;
    display.windowedWidth = static_cast<int>(width);
    display.windowedHeight = static_cast<int>(height);
    if (fullScreen) {
        SDL_ShowCursor(SDL_DISABLE);
        display.cursorHidden = true;
    }
    SDL_ShowWindow(display.window);
    SDL_RaiseWindow(display.window);
    return true;
}

bool createDisplayContext(uint32_t width, uint32_t height, std::string& error) {
    if (display.window) {
        display.context = SDL_GL_CreateContext(display.window);
        if (!display.context) {
            error = sdlFailure("cannot create a GL compatibility context");
            return false;
        }
        SDL_GL_MakeCurrent(display.window, display.context);
    } else {
        if (!createHeadlessContext(error)) return false;
        display.headless = true;
        // Without a window nothing else would turn Ctrl+C into a close request.
        // Signals the caller ignores (a background job's SIGINT) stay ignored.
        for (int signalNumber : {SIGINT, SIGTERM}) {
            struct sigaction current;
            if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
                std::signal(signalNumber, onStopSignal);
                display.signalsCaught = true;
            }
        }
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (maxSize > 0 && (width > static_cast<uint32_t>(maxSize) || height > static_cast<uint32_t>(maxSize))) {
        error = "the show's size " + std::to_string(width) + "x" + std::to_string(height) +
                " is larger than this GL allows (" + std::to_string(maxSize) + ")";
        return false;
    }
    return createOffscreenTarget(display.target, width, height, error);
}

bool displayHasWindow() { return display.window != nullptr; }

void setHeadlessPresentFinishes(bool finish) { display.presentFinishes = finish; }

bool setPresentSync(bool on) { return display.context && SDL_GL_SetSwapInterval(on ? 1 : 0) == 0; }

void setWindowIcon(const uint8_t* rgba, int width, int height) {
    if (!display.window) return;
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height, 32, width * 4,
                                                           SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;  // no icon is no reason to stop the show
    SDL_SetWindowIcon(display.window, icon);
    SDL_FreeSurface(icon);
}

bool displayIsFullScreen() { return display.window && display.fullScreen; }

void toggleFullScreen() {
    if (!display.window) return;
    display.fullScreen = !display.fullScreen;
    if (display.fullScreen) {
        SDL_SetWindowBordered(display.window, SDL_FALSE);
        // Placed over the desktop first, as at the start, so the window covers
        // the screen even where no window manager applies the full-screen state.
        SDL_Rect desktop;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(display.window), &desktop) == 0) {
            SDL_SetWindowPosition(display.window, desktop.x, desktop.y);
            SDL_SetWindowSize(display.window, desktop.w, desktop.h);
        }
        SDL_SetWindowFullscreen(display.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        SDL_ShowCursor(display.pointerWanted ? SDL_ENABLE : SDL_DISABLE);
        display.cursorHidden = true;
    } else {
        SDL_SetWindowFullscreen(display.window, 0);
        SDL_SetWindowBordered(display.window, SDL_TRUE);
        // A show that started full screen has a desktop-sized window to leave behind.
        SDL_SetWindowSize(display.window, display.windowedWidth, display.windowedHeight);
        SDL_SetWindowPosition(display.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        SDL_ShowCursor(SDL_ENABLE);
        display.cursorHidden = false;
    }
}

const OffscreenTarget& displayTarget() { return display.target; }

bool rendererIsSoftware() {
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!name) return false;
    const std::string renderer = name;
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"}) {
        if (renderer.find(software) != std::string::npos) return true;
    }
    return false;
}

void postDisplayEvent(DisplayEvent event) { display.posted.push_back(event); }

// Window coordinates to drawable pixels (they differ on HiDPI screens).
static void toDrawable(int32_t windowX, int32_t windowY, DisplayEvent& out) {
    int windowWidth = 0, windowHeight = 0, drawableWidth = 0, drawableHeight = 0;
    if (display.window) {
        SDL_GetWindowSize(display.window, &windowWidth, &windowHeight);
        SDL_GL_GetDrawableSize(display.window, &drawableWidth, &drawableHeight);
    }
    out.x = windowWidth > 0 ? static_cast<int32_t>(int64_t{windowX} * drawableWidth / windowWidth) : windowX;
    out.y = windowHeight > 0 ? static_cast<int32_t>(int64_t{windowY} * drawableHeight / windowHeight) : windowY;
}

static DisplayEvent translate(const SDL_Event& event) {
    DisplayEvent out;
    out.kind = DisplayEvent::Other;
    switch (event.type) {
        case SDL_MOUSEMOTION:
            out.kind = DisplayEvent::MouseMotion;
            toDrawable(event.motion.x, event.motion.y, out);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            out.kind = DisplayEvent::MouseButton;
            toDrawable(event.button.x, event.button.y, out);
            out.button = event.button.button;
            out.pressed = event.type == SDL_MOUSEBUTTONDOWN;
            static_assert(SDL_BUTTON_LEFT == 1 && SDL_BUTTON_MIDDLE == 2 && SDL_BUTTON_RIGHT == 3);
            break;
        case SDL_MOUSEWHEEL: {
            out.kind = DisplayEvent::MouseWheel;
            out.wheel = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            toDrawable(x, y, out);
            break;
        }
        case SDL_QUIT:
            out.kind = DisplayEvent::Close;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) out.kind = DisplayEvent::Close;
            break;
        case SDL_KEYDOWN:
            out.kind = DisplayEvent::KeyDown;
            // SDL's key code for Escape is the ASCII escape, 27, as the show expects.
            static_assert(SDLK_ESCAPE == kEscapeKey);
            out.keyCode = static_cast<int32_t>(event.key.keysym.sym);
            out.altDown = (event.key.keysym.mod & KMOD_ALT) != 0;
            static_assert(SDLK_RETURN == kReturnKey && SDLK_F11 == kF11Key);
            out.shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
            static_assert(SDLK_SPACE == kSpaceKey && SDLK_h == kLetterHKey && SDLK_RIGHT == kRightKey &&
                          SDLK_LEFT == kLeftKey && SDLK_HOME == kHomeKey && SDLK_PAGEUP == kPageUpKey &&
                          SDLK_PAGEDOWN == kPageDownKey && SDLK_F1 == kF1Key && SDLK_F12 == kF12Key &&
                          SDLK_PERIOD == kPeriodKey && SDLK_COMMA == kCommaKey && SDLK_TAB == kTabKey &&
                          SDLK_c == kLetterCKey);
            break;
        default:
            break;
    }
    return out;
}

DisplayEvent nextDisplayEvent() {
    if (stopSignalled) {
        stopSignalled = 0;
        DisplayEvent close;
        close.kind = DisplayEvent::Close;
        return close;
    }
    if (!display.posted.empty()) {
        DisplayEvent event = display.posted.front();
        display.posted.pop_front();
        return event;
    }
    SDL_Event event;
    if (display.videoStarted && SDL_PollEvent(&event)) return translate(event);
    return DisplayEvent{};
}

ScaledRect fitWithAspect(uint32_t width, uint32_t height, int32_t windowWidth, int32_t windowHeight) {
    if (width == 0 || height == 0 || windowWidth <= 0 || windowHeight <= 0) return {0, 0, 0, 0};
    // Compare width/height with windowWidth/windowHeight without rounding.
    const uint64_t lhs = static_cast<uint64_t>(width) * static_cast<uint64_t>(windowHeight);
    const uint64_t rhs = static_cast<uint64_t>(windowWidth) * static_cast<uint64_t>(height);
    ScaledRect rect{};
    if (lhs >= rhs) {  // as wide or wider than the window: bars above and below
        rect.width = windowWidth;
        rect.height = static_cast<int32_t>(static_cast<uint64_t>(windowWidth) * height / width);
    } else {  // narrower: bars left and right
        rect.height = windowHeight;
        rect.width = static_cast<int32_t>(static_cast<uint64_t>(windowHeight) * width / height);
    }
    rect.x = (windowWidth - rect.width) / 2;
    rect.y = (windowHeight - rect.height) / 2;
    return rect;
}

void presentFrame() {
    if (display.headless) {
        // Nothing to show, but the frame must still be finished here as a swap
        // would: otherwise llvmpipe queues frame after frame of unfinished
        // work, and the clock and the exit wait on all of it.
        if (display.presentFinishes) glFinish();
        return;
    }
    if (!display.window || !display.context) return;
    int windowWidth = 0, windowHeight = 0;
    SDL_GL_GetDrawableSize(display.window, &windowWidth, &windowHeight);
    const OffscreenTarget& target = display.target;
    const ScaledRect rect = fitWithAspect(target.width, target.height, windowWidth, windowHeight);

    // The effects inherit GL state from frame to frame: keep what we touch.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLfloat clearColor[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    GLboolean colorMask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);

    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const bool sameSize = rect.width == static_cast<int32_t>(target.width) &&
                          rect.height == static_cast<int32_t>(target.height);
    glBlitFramebuffer(0, 0, static_cast<GLint>(target.width), static_cast<GLint>(target.height), rect.x, rect.y,
                      rect.x + rect.width, rect.y + rect.height, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    if (display.presentOverlay) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        display.presentOverlay(windowWidth, windowHeight);
    }
    SDL_GL_SwapWindow(display.window);

    bindOffscreenTarget(target);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
}

void setPresentOverlay(PresentOverlay overlay) { display.presentOverlay = overlay; }

void showPointer(bool wanted) {
    display.pointerWanted = wanted;
    if (display.window && display.fullScreen) SDL_ShowCursor(wanted ? SDL_ENABLE : SDL_DISABLE);
}

bool setClipboardText(const std::string& text, std::string& error) {
    if (!display.videoStarted || SDL_SetClipboardText(text.c_str()) != 0) {
        error = display.videoStarted ? sdlFailure("cannot set the clipboard") : "no window, no clipboard";
        return false;
    }
    return true;
}

std::string clipboardText() {
    if (!display.videoStarted || !SDL_HasClipboardText()) return "";
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
}

void closeDisplay() {
    if (display.context || display.headless) destroyOffscreenTarget(display.target);
    if (display.context) {
        SDL_GL_MakeCurrent(display.window, nullptr);
        SDL_GL_DeleteContext(display.context);
    }
    // The headless context stays current until the process ends (a later run
    // in the same process finds it again): terminating Mesa's EGL display
    // unloads its driver and strands a few of the driver's allocations.
    if (display.signalsCaught) {
        for (int signalNumber : {SIGINT, SIGTERM}) {
            struct sigaction current;
            if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == onStopSignal) {
                std::signal(signalNumber, SIG_DFL);
            }
        }
    }
    if (display.cursorHidden) SDL_ShowCursor(SDL_ENABLE);
    if (display.window) SDL_DestroyWindow(display.window);
    // SDL's video stays up until the process ends, like the headless context:
    // shutting it down unloads the GL driver (stranding a few of its
    // allocations) and drops SDL's D-Bus connection without freeing it.
    display = DisplayState{};
    stopSignalled = 0;
}

}  // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: SDL's video keeps a D-Bus connection whose library loses
// one internal block on its own; that is not ours to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif
