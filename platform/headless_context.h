// Stands in for the window and its WGL context when there is no display at
// all: a GL compatibility context on EGL's surfaceless platform (Mesa),
// drawing into the offscreen target only.
#pragma once

#include <string>

namespace platform {

// Creates the context and makes it current. Returns false with a reason.
bool createHeadlessContext(std::string& error);
void destroyHeadlessContext();
bool headlessContextCurrent();

// A second context sharing the headless context's objects (renderbuffers,
// sync objects), for a thread of its own that reads frames back while this
// one draws. Null with a reason when there is no headless context or EGL
// refuses. Made current on the calling thread with useSharedContext (null
// releases the thread's context); destroyed once no thread holds it.
void* createSharedHeadlessContext(std::string& error);
bool useSharedContext(void* context);
void destroySharedHeadlessContext(void* context);

}  // namespace platform
