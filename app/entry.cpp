// Entry (placeholder until the shell is built).
#include "app/entry.h"

#include <cstdio>

namespace app {

int runProgram(int, char**) {
    std::puts("glimmerwake 0.1.0");
    return 0;
}

}  // namespace app
