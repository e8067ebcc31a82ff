// Helper threads that leave the stop signals to the drawing thread.
#pragma once

#include <functional>
#include <thread>

namespace platform {

// Starts `body` on a new thread that blocks SIGINT, SIGTERM and SIGHUP, so
// those keep reaching the GL thread, whose loop acts on them.
std::thread startQuietThread(std::function<void()> body);

}  // namespace platform
