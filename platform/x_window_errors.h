// Xlib's default error handler ends the process on any X error. SDL wakes its
// own event wait by sending an event to one of its windows over a second X
// connection, so such an event can reach the server after the window has been
// destroyed over the first connection; the BadWindow it earns is only read
// when SDL closes that second connection (its video quits), and would end the
// program there with status 1.
#pragma once

struct SDL_Window;

namespace platform {

// Puts a filter in front of the X error handler in place: a BadWindow error
// of an event sent to a window named by noteWindowDestroyed is dropped, every
// other X error goes on to that handler. Call before SDL's video starts: SDL
// keeps the handler it finds then and puts it back when its video quits,
// just before it closes its connections.
void filterLateWindowErrors();

// Call just before SDL_DestroyWindow. Nothing for a window not on X11.
void noteWindowDestroyed(SDL_Window* window);

}  // namespace platform
