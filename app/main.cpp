// glimmerwake: the show.
#include "app/entry.h"

int main(int argc, char** argv) {
    const int status = app::runProgram(argc, argv);
    // No window or GL context comes back as -1 (tests tell it apart): the
    // process reports it as any failure to start, 1, not as 255.
    return status < 0 ? 1 : status;
}
