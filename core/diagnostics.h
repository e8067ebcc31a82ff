// One-line diagnostics on stderr: "glimmerwake: warning: ...". The show never
// stops for a missing or damaged asset, but says so once.
#pragma once

#include <string>
#include <vector>

namespace core {

void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void info(const char* format, ...) __attribute__((format(printf, 1, 2)));     // shown unless --quiet
void verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));  // only with --verbose

// Warnings printed so far (tests and the end-to-end runs check it).
int warningCount();

// While one is alive, the warnings warn would print are kept in `lines`
// instead, without their "glimmerwake: warning: " prefix, whatever the
// verbosity (the checker reports what the asset code warns about as findings
// of its own, on its own report, also under --quiet). The innermost one
// collects; info and verbose lines print as always.
class CollectedDiagnostics {
public:
    CollectedDiagnostics();
    ~CollectedDiagnostics();
    CollectedDiagnostics(const CollectedDiagnostics&) = delete;
    CollectedDiagnostics& operator=(const CollectedDiagnostics&) = delete;

    std::vector<std::string> lines;

private:
    CollectedDiagnostics* outer_;
};

}  // namespace core
