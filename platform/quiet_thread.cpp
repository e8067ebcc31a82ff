#include "platform/quiet_thread.h"

#include <pthread.h>
#include <signal.h>

#include <utility>

namespace platform {

std::thread startQuietThread(std::function<void()> body) {
    // A new thread inherits the signal mask: block the stop signals around the start.
    sigset_t stops, old;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    std::thread thread(std::move(body));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

}  // namespace platform
