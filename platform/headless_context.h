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

}  // namespace platform
