#include "core/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "core/settings.h"

namespace core {

static int warningsPrinted = 0;

static void printLine(const char* prefix, const char* format, va_list args) {
    std::fprintf(stderr, "glimmerwake: %s", prefix);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

void warn(const char* format, ...) {
    ++warningsPrinted;
    if (runOptions.verbosity < 1) return;
    va_list args;
    va_start(args, format);
    printLine("warning: ", format, args);
    va_end(args);
}

void info(const char* format, ...) {
    if (runOptions.verbosity < 1) return;
    va_list args;
    va_start(args, format);
    printLine("", format, args);
    va_end(args);
}

void verbose(const char* format, ...) {
    if (runOptions.verbosity < 2) return;
    va_list args;
    va_start(args, format);
    printLine("", format, args);
    va_end(args);
}

int warningCount() { return warningsPrinted; }

}  // namespace core
