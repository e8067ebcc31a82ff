// Storage of the run settings and flags.
#include "core/settings.h"

namespace core {

AppSettings appSettings;
RunOptions runOptions;
uint8_t quitRequested = 0;
uint8_t firstPassDone = 0;

void resetAppSettings() {
    appSettings = AppSettings{};
    runOptions = RunOptions{};
    quitRequested = 0;
    firstPassDone = 0;
}

std::string dataFilePath(const char* name) {
    if (runOptions.dataDir.empty()) return name;
    std::string path = runOptions.dataDir;
    if (path.back() != '/') path += '/';
    return path + name;
}

std::string archivePath() { return dataFilePath("data.dat"); }

const char* archivePassword() { return runOptions.archivePassword.c_str(); }

}  // namespace core
