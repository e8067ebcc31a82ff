/*
 * Puts an Xlib error handler in front of the one already installed. It drops BadWindow errors from
 * X_SendEvent requests aimed at window ids recorded by noteWindowDestroyed, and passes every other
 * error to the saved handler. The list of ids and the saved handler are shared under one mutex.
 */
#include "platform/x_window_errors.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace platform {

namespace {

std::mutex guard;
std::vector<XID> destroyedWindows;
XErrorHandler handlerBefore = nullptr;

int dropLateSendEvents(Display* display, XErrorEvent* error) {
    XErrorHandler before = nullptr;
    {
        const std::lock_guard<std::mutex> lock(guard);
        if (error->error_code == BadWindow && error->request_code == X_SendEvent &&
            std::find(destroyedWindows.begin(), destroyedWindows.end(), error->resourceid) != destroyedWindows.end())
            return 0;
        before = handlerBefore;
    }
    // The lock is released before the saved handler runs, so that handler runs outside the mutex;
    // with no saved handler the error is ignored.
    return before ? before(display, error) : 0;
}

}  // namespace

void filterLateWindowErrors() {
    const std::lock_guard<std::mutex> lock(guard);
    // A second call keeps the handler saved by the first, so the filter is never saved as its own
    // successor.
    if (handlerBefore) return;
    handlerBefore = XSetErrorHandler(dropLateSendEvents);
}

void noteWindowDestroyed(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    const std::lock_guard<std::mutex> lock(guard);
    destroyedWindows.push_back(info.info.x11.window);
}

}  // namespace platform
