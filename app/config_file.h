// The config file: options as TOML `key = value` lines, keys being the long
// option names. Read with a bound (a regular file only: a FIFO or a device
// would never end); saved through a temporary file and a rename, changing
// only the lines of the keys being saved, so the user's own lines and
// comments stay as they were.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace app {

// Larger than any file of options: anything bigger is not one.
inline constexpr size_t kMaxConfigBytes = 64 * 1024;

// A key the file may hold; a flag takes true or false.
struct ConfigKey {
    std::string name;
    bool flag = false;
};

// One `key = value` of the file.
struct ConfigEntry {
    std::string key;
    std::string value;         // as the option's parser takes it ("true"/"false" for a flag)
    unsigned line = 0;         // 1-based
    size_t keyBegin = 0;       // byte offsets into the text: the key,
    size_t valueBegin = 0;     // the value,
    size_t valueEnd = 0;       // and one past its end
};

// A problem in a config text: its line (0: the whole file) and what is wrong.
struct ConfigError {
    unsigned line = 0;
    std::string message;
};

// Reads path into text: a regular file of at most kMaxConfigBytes, opened
// without waiting (a FIFO is refused, not waited on). False with the reason;
// missing is set when there is no file at path.
bool readConfigText(const std::string& path, std::string& text, bool& missing, std::string& error);

// The entries of a config text in file order, every key one of keys and each
// value of the key's kind. False with the first problem.
bool parseConfigText(const std::string& text, const std::vector<ConfigKey>& keys, std::vector<ConfigEntry>& entries,
                     ConfigError& error);

// The known key nearest to a misspelt one, or "" when none is close.
std::string nearestConfigKey(const std::string& key, const std::vector<ConfigKey>& keys);

// value as a TOML string that reads back as the same text. False when the
// file cannot hold it (a line break or another control character, or bytes
// that are not UTF-8).
bool quoteConfigValue(const std::string& value, std::string& quoted, std::string& error);

// A value to save: the key and its value already quoted (or true for a flag).
struct ConfigSetting {
    std::string key;
    std::string quoted;
};

// text with settings in it: a key the text has gets its value replaced where
// it stands, the lines of the keys in removed go, the rest are appended.
// Every other byte of text stays as it was.
std::string updatedConfigText(const std::string& text, const std::vector<ConfigEntry>& entries,
                              const std::vector<ConfigSetting>& settings, const std::vector<std::string>& removed);

// Writes text to path through a temporary file in the same folder, renamed
// over path only once it is whole, keeping path's permissions. A symbolic link
// at path is refused (the link is neither written through nor replaced).
// False with the reason.
bool writeConfigFile(const std::string& path, const std::string& text, std::string& error);

// The keys of the option table: every long option that can be configured.
std::vector<ConfigKey> configKeys(const CLI::App& cli);

// An entry of the file as an argument for the option table ("--key=value",
// or "--key" for a flag set to true).
struct ConfigArgument {
    size_t entry = 0;  // index into the entries
    std::string text;
};

// The file's entries as arguments, in file order. given is the option table
// after parsing the command line alone: the command line wins, so an entry is
// left out when the command line gives its option or one that excludes it
// (--fullscreen drops windowed = true, -q drops verbose = true). A flag set
// to false is left out too. False when two entries exclude each other.
bool configArguments(const CLI::App& given, const std::vector<ConfigEntry>& entries,
                     std::vector<ConfigArgument>& arguments, ConfigError& error);

// The config file as the command line takes it.
struct ConfigSource {
    std::string path;                       // empty: no place for one
    std::string text;                       // as read ("" when there is no file)
    std::vector<ConfigEntry> entries;
    std::vector<ConfigArgument> arguments;  // the entries this run takes
};

// Reads and checks the file at source.path into source. given: the option
// table after the command line alone; a missing file is no file unless
// mustExist. checkAlone throws the option table's CLI::ParseError for one
// argument on its own, so that a bad value is reported at its line. False
// with the usage error, naming the file and line.
bool loadConfigFile(const CLI::App& given, bool mustExist, const std::function<void(const std::string&)>& checkAlone,
                    ConfigSource& source, std::string& error);

// What a usage error of the file's arguments and the command line's together
// says about the file.
enum class ConfigFault {
    leftOut,       // an option from the file does not apply to this run ("--fps: only applies to ..." when
                   // playing live): it is left out of source.arguments for another try
    fileOption,    // an option from the file is wrong: error names the file and line
    notFromFile,   // the option named is the command line's, or none is: error is what as it stands
};
ConfigFault configFault(const CLI::App& given, const std::string& what, ConfigSource& source, std::string& error);

// After a usage error that names no option from the file: when the command
// line alone is fine (fits: the arguments parse and pass the checks), the
// file's options that do not fit with it are left out, in file order (the
// command line wins: start = 20000 in the file and --check), and true.
bool leaveOutConflicts(ConfigSource& source, const std::vector<std::string>& commandArgs,
                       const std::function<bool(const std::vector<std::string>&)>& fits);

// The config file's new text with the options the command line gave (given,
// as above; never the password) saved into text, the file's present text
// with its entries. False when an option cannot be saved: it only applies to
// one capture, or its value cannot be kept in the file.
bool configTextToSave(const CLI::App& given, const std::string& text, const std::vector<ConfigEntry>& entries,
                      std::string& saved, std::string& error);

}  // namespace app
