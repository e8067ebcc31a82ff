// libFuzzer target: raw bytes as a timeline script, read by the parser with
// every effect type's command reader (Object and FlareFX among them). The
// parser reads a file by path, so the bytes go into one memory file per run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/settings.h"
#include "timeline/registry.h"
#include "timeline/script_parser.h"

namespace {

int scriptFile() {
    static const int fd = memfd_create("fuzz-script", 0);
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<timeline::Timeline> timeline = std::make_unique<timeline::Timeline>();
    const int fd = scriptFile();
    if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
    if (size > 0 && pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    core::resetAppSettings();
    core::runOptions.verbosity = 0;  // warnings counted, not printed
    timeline::objectFileLoader = nullptr;  // FXLOADOBJ needs GL; its word is still read
    timeline::resetTimeline(*timeline);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    timeline::parseTimelineScript(*timeline, path.c_str());
    return 0;
}
