// One-line diagnostics on stderr: "glimmerwake: warning: ...". The show never
// stops for a missing or damaged asset, but says so once.
#pragma once

namespace core {

void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void info(const char* format, ...) __attribute__((format(printf, 1, 2)));     // shown unless --quiet
void verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));  // only with --verbose

// Warnings printed so far (tests and the end-to-end runs check it).
int warningCount();

}  // namespace core
