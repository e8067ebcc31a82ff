/*
 * Prints one-line diagnostics on stderr behind a "glimmerwake: " prefix, filtered by
 * runOptions.verbosity, and sends warnings to the innermost live CollectedDiagnostics instead.
 * Collectors form a stack through outer_: each constructor makes itself current and its destructor
 * restores the one before, so collectors must end in reverse order of creation.
 */
#include "core/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "core/settings.h"
#include "core/text.h"

namespace core {

static int warningsPrinted = 0;
static CollectedDiagnostics* collector = nullptr;

CollectedDiagnostics::CollectedDiagnostics() : outer_(collector) { collector = this; }
CollectedDiagnostics::~CollectedDiagnostics() { collector = outer_; }

static void collectLine(const char* format, va_list args) { collector->lines.push_back(formatTextList(format, args)); }

static void printLine(const char* prefix, const char* format, va_list args) {
    std::fprintf(stderr, "glimmerwake: %s", prefix);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
}

void warn(const char* format, ...) {
    // The count is taken before the verbosity check, so warningCount includes warnings that were
    // collected or silenced.
    ++warningsPrinted;
    // A collected warning is the collector's to report, whatever the verbosity.
    if (!collector && runOptions.verbosity < 1) return;
    va_list args;
    va_start(args, format);
    if (collector) collectLine(format, args);
    else printLine("warning: ", format, args);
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
