// libFuzzer target: raw bytes as the config file, read as the program reads
// it and saved back as --save-config saves it. Besides not crashing, it holds
// the saving to its word:
// - the bytes as one value: when quoting accepts them, the quoted value reads
//   back as the same bytes;
// - the bytes as a file that reads: with every key's value replaced and a new
//   key added, it still reads, each key with its new value; with every key
//   removed, it still reads, and holds none.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/config_file.h"

namespace {

const std::vector<app::ConfigKey>& keys() {
    static const std::vector<app::ConfigKey> known = {
        {"data-dir", false}, {"resolution", false}, {"start", false}, {"quality", false},
        {"archive-password", false}, {"windowed", true}, {"verbose", true}};
    return known;
}

bool reads(const std::string& text, std::vector<app::ConfigEntry>& entries) {
    app::ConfigError problem;
    return app::parseConfigText(text, keys(), entries, problem);
}

void checkValue(const std::string& value) {
    std::string quoted, error;
    if (!app::quoteConfigValue(value, quoted, error)) return;
    std::vector<app::ConfigEntry> entries;
    if (!reads("data-dir = " + quoted + "\n", entries) || entries.size() != 1 || entries[0].value != value) abort();
}

void checkSaving(const std::string& text) {
    std::vector<app::ConfigEntry> entries;
    if (!reads(text, entries)) return;
    std::vector<app::ConfigSetting> settings;
    std::vector<std::string> all;
    bool hasStart = false;
    for (const app::ConfigEntry& entry : entries) {
        const bool flag = entry.key == "windowed" || entry.key == "verbose";
        settings.push_back({entry.key, flag ? "false" : "\"new \\\"value\\\"\""});
        all.push_back(entry.key);
        hasStart = hasStart || entry.key == "start";
    }
    if (!hasStart) settings.push_back({"start", "\"1000\""});
    std::vector<app::ConfigEntry> after;
    if (!reads(app::updatedConfigText(text, entries, settings, {}), after) || after.size() != settings.size()) abort();
    for (const app::ConfigEntry& entry : after) {
        const bool flag = entry.key == "windowed" || entry.key == "verbose";
        const std::string expected = entry.key == "start" && !hasStart ? "1000" : flag ? "false" : "new \"value\"";
        if (entry.value != expected) abort();
    }
    if (!reads(app::updatedConfigText(text, entries, {}, all), after) || !after.empty()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > app::kMaxConfigBytes) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkValue(text);
    checkSaving(text);
    return 0;
}
