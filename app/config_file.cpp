/*
 * Reads, checks and rewrites the TOML file of options behind --config and --save-config.
 * readConfigText reads the file within a size limit, parseConfigText turns each top-level `key =
 * value` into a ConfigEntry with its line and byte offsets, and configArguments turns entries into
 * "--key=value" arguments, leaving out what the command line already set; loadConfigFile chains
 * the three and tests each argument alone. During the merge, configFault and leaveOutConflicts
 * choose file arguments to drop. For saving, configTextToSave quotes the command line's values,
 * updatedConfigText edits them into the old text at the recorded offsets, and writeConfigFile
 * replaces the file through a temporary file and a rename.
 */
#include "app/config_file.h"

#include <CLI/CLI.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <toml++/toml.h>

#include "core/text.h"

namespace app {

namespace {

// Keys, values and paths from the file reach messages only through core::printableText with a
// limit of 60.
std::string shown(const std::string& text) { return core::printableText(text, 60); }

// Exact comparison, so case matters; nullptr when no key has the name.
const ConfigKey* findKey(const std::vector<ConfigKey>& keys, const std::string& name) {
    for (const ConfigKey& key : keys)
        if (key.name == name) return &key;
    return nullptr;
}

// Byte offsets of the start of each line (index 0 is line 1).
std::vector<size_t> lineStarts(const std::string& text) {
    // The first line starts at 0 and each '\n' starts another, so "a\nb\n" gives {0, 2, 4}, the
    // last an empty line.
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') starts.push_back(i + 1);
    return starts;
}

// The byte offset of a 1-based line and column, the column counted in
// characters as the TOML reader counts them.
size_t byteOffset(const std::string& text, const std::vector<size_t>& starts, uint32_t line, uint32_t column) {
    // A line beyond the text gives the text's end.
    if (line == 0 || line > starts.size()) return text.size();
    size_t at = starts[line - 1];
    // A byte-order mark is skipped by the reader and not counted.
    if (line == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
    // Each column step passes one lead byte and then its UTF-8 continuation bytes (10xxxxxx), so a
    // two-byte letter counts as one column: in "é=1", column 2 lands on byte 2, the '='.
    for (uint32_t c = 1; c < column && at < text.size(); ++c) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

std::string lineText(const std::string& text, unsigned line) {
    const std::vector<size_t> starts = lineStarts(text);
    // A line out of range gives ""; a trailing '\r' of a CRLF line is dropped so it never reaches
    // a message.
    if (line == 0 || line > starts.size()) return "";
    const size_t begin = starts[line - 1];
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string result = text.substr(begin, end - begin);
    if (!result.empty() && result.back() == '\r') result.pop_back();
    return result;
}

bool isKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

std::string unknownKey(const std::string& key, const std::vector<ConfigKey>& keys) {
    std::string message = "unknown key '" + shown(key) + "'";
    // nearestConfigKey returns "" when no key is close enough, and the reply then points at --help
    // instead.
    const std::string near = nearestConfigKey(key, keys);
    if (!near.empty()) return message + "; did you mean " + near + "?";
    return message + "; keys are the long option names (see --help)";
}

// The TOML reader's complaint about a line, said in terms of options where
// the line is `key = value` with a value TOML does not take.
std::string parseProblem(const std::string& text, unsigned line, const std::string& description,
                         const std::vector<ConfigKey>& keys) {
    // Only lines shaped like `key = ...` are reworded; any other line keeps the reader's own
    // description. `resolution = 800x600` is refused by TOML, and since the key is known, not a
    // flag, and the value unquoted, the message becomes: resolution takes its value in quotes:
    // resolution = "800x600". `windowed = yes` gives: windowed takes true or false, not yes.
    const std::string content = lineText(text, line);
    size_t at = content.find_first_not_of(" \t");
    size_t keyEnd = at;
    while (keyEnd < content.size() && isKeyChar(content[keyEnd])) ++keyEnd;
    const size_t equals = content.find_first_not_of(" \t", keyEnd);
    if (at == std::string::npos || keyEnd == at || equals == std::string::npos || content[equals] != '=') {
        return description;
    }
    const std::string key = content.substr(at, keyEnd - at);
    const ConfigKey* known = findKey(keys, key);
    // The reader's description for a key given twice contains "cannot redefine"; that case is said
    // plainly whether the key is known or not.
    if (description.find("cannot redefine") != std::string::npos) {
        return key + " is set twice; keep one of its lines";
    }
    // The rest of the line after '=' with leading blanks removed; the min calls keep substr and
    // erase in range when nothing follows.
    std::string value = content.substr(std::min(content.size(), equals + 1));
    value.erase(0, std::min(value.size(), value.find_first_not_of(" \t")));
    if (!known) return unknownKey(key, keys);
    if (known->flag) return key + " takes true or false, not " + shown(value);
    // A value that is already quoted is a different TOML problem, so the reader's description
    // stands.
    if (!value.empty() && value[0] != '"' && value[0] != '\'') {
        return key + " takes its value in quotes: " + key + " = \"" + shown(value) + "\"";
    }
    return description;
}

// Optimal string alignment distance: a swapped pair of letters counts once.
size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b; the first
    // row and column count pure insertions and deletions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swapped neighbour pair is one edit: "windwoed" to "windowed" costs 1, not 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The length of the UTF-8 character starting at text[i], or 0 when it is not one.
size_t utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) return 1;
    // The lead byte's high bits give the length and its low bits the first bits of the code point;
    // a stray continuation byte or a longer lead gives 0.
    if ((lead & 0xE0) == 0xC0) length = 2, code = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0) length = 3, code = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0) length = 4, code = lead & 0x07;
    else return 0;
    if (i + length > text.size()) return 0;
    // Each following byte must be 10xxxxxx and adds six bits: C3 A9 gives 0x03 << 6 | 0x29 = 0xE9,
    // a valid two-byte character.
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    static const uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // An encoding longer than its code point needs, a value past the Unicode range, and a
    // surrogate are all refused.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    // write may take fewer bytes than asked or be interrupted by a signal; the loop carries on
    // from where it stopped and returns false with errno set on any other error.
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

mode_t newFileMode() {
    // The mask can be read only by setting it, so it is set to 0 and put back at once; with a mask
    // of 022 the new file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool readConfigText(const std::string& path, std::string& text, bool& missing, std::string& error) {
    // missing is true only for ENOENT, which loadConfigFile may accept; every other failure sets
    // error to a reason without the path, and the caller adds the place.
    missing = false;
    // Opened without waiting: opening a FIFO for reading would wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        missing = errno == ENOENT;
        error = std::strerror(errno);
        return false;
    }
    // Type and size are checked on the open descriptor, so they describe the very file that is
    // read.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        error = "is a folder, not a file of options";
    } else if (S_ISFIFO(info.st_mode)) {
        error = "is a FIFO (named pipe), not a file of options";
    } else if (!S_ISREG(info.st_mode)) {
        error = "is a device or special file, not a file of options";
    } else if (static_cast<uint64_t>(info.st_size) > kMaxConfigBytes) {
        error = "is larger than " + std::to_string(kMaxConfigBytes / 1024) + " KiB, too large for a file of options";
    }
    if (!error.empty()) {
        ::close(fd);
        return false;
    }
    // One byte more than the limit: a file that grew after fstat fills the buffer past the limit
    // and is refused below instead of being cut short.
    text.assign(kMaxConfigBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, &text[got], text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (got > kMaxConfigBytes) {
        error = "is larger than " + std::to_string(kMaxConfigBytes / 1024) + " KiB, too large for a file of options";
        return false;
    }
    text.resize(got);
    return true;
}

bool parseConfigText(const std::string& text, const std::vector<ConfigKey>& keys, std::vector<ConfigEntry>& entries,
                     ConfigError& error) {
    // On failure, error holds the 1-based line and a message and entries may be partly filled; on
    // success error is reset and entries are in file order.
    entries.clear();
    toml::table table;
    try {
        table = toml::parse(std::string_view(text));
    } catch (const toml::parse_error& problem) {
        error.line = problem.source().begin.line;
        error.message = parseProblem(text, error.line, std::string(problem.description()), keys);
        return false;
    }
    const std::vector<size_t> starts = lineStarts(text);
    // Only top-level keys are accepted: a [section] or a dotted key shows up as a table node and
    // is refused.
    for (auto&& [name, node] : table) {
        const std::string key(name.str());
        error.line = name.source().begin.line;
        if (node.is_table()) {
            error.message = "'" + shown(key) + "' is a section or dotted key; the file has none: "
                            "one `option = value` a line, the option's long name as the key";
            return false;
        }
        const ConfigKey* known = findKey(keys, key);
        if (!known) {
            error.message = unknownKey(key, keys);
            return false;
        }
        ConfigEntry entry;
        entry.key = key;
        entry.line = error.line;
        // A flag must be a TOML boolean. Other options take a string or an integer, the integer
        // kept as its decimal text (fps = 25 becomes "25"), so CLI11 gets text either way; lists
        // and other types are refused.
        if (known->flag) {
            if (!node.is_boolean()) {
                error.message = key + " takes true or false";
                return false;
            }
            entry.value = node.as_boolean()->get() ? "true" : "false";
        } else if (node.is_string()) {
            entry.value = node.as_string()->get();
        } else if (node.is_integer()) {
            entry.value = std::to_string(node.as_integer()->get());
        } else if (node.is_array()) {
            error.message = key + " takes one value, not a list";
            return false;
        } else {
            error.message = key + " takes a value in quotes (or a whole number)";
            return false;
        }
        const toml::source_region& where = node.source();
        // Byte offsets into text: updatedConfigText replaces valueBegin..valueEnd with a saved
        // value and uses keyBegin to find the key's line for a removal.
        entry.keyBegin = byteOffset(text, starts, name.source().begin.line, name.source().begin.column);
        entry.valueBegin = byteOffset(text, starts, where.begin.line, where.begin.column);
        entry.valueEnd = byteOffset(text, starts, where.end.line, where.end.column);
        entries.push_back(entry);
    }
    error = ConfigError{};
    // The table's iteration order need not be the file's; sorting by keyBegin restores file order,
    // which configArguments follows when it names the earlier of two clashing lines.
    std::sort(entries.begin(), entries.end(),
              [](const ConfigEntry& a, const ConfigEntry& b) { return a.keyBegin < b.keyBegin; });
    return true;
}

std::string nearestConfigKey(const std::string& key, const std::vector<ConfigKey>& keys) {
    std::string best;
    size_t bestDistance = 3;  // farther than two edits is a different word
    for (const ConfigKey& candidate : keys) {
        const size_t distance = editDistance(key, candidate.name);
        // A key is suggested only within two edits and with fewer edits than half the longer name:
        // "fsp" to "fps" is one swap and 2 < 3, so fps is suggested. On a tie the earlier key
        // stays.
        if (distance < bestDistance && distance * 2 < std::max(key.size(), candidate.name.size())) {
            best = candidate.name;
            bestDistance = distance;
        }
    }
    return best;
}

bool quoteConfigValue(const std::string& value, std::string& quoted, std::string& error) {
    // Builds a TOML basic string: only '"' and '\\' get a backslash, so a"b becomes "a\"b", and
    // tabs and other UTF-8 text pass as they are. A line break, another control character or a
    // byte that is not UTF-8 fails, and error holds the end of a sentence the caller opens with
    // the option's name.
    quoted = "\"";
    for (size_t i = 0; i < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '\n' || c == '\r') {
            error = "holds a line break, which a config file cannot keep";
            return false;
        }
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            error = "holds a control character, which a config file cannot keep";
            return false;
        }
        const size_t length = utf8Length(value, i);
        if (length == 0) {
            error = "is not UTF-8 text, which a config file cannot keep";
            return false;
        }
        if (c == '"' || c == '\\') quoted += '\\';
        quoted.append(value, i, length);
        i += length;
    }
    quoted += '"';
    return true;
}

std::string updatedConfigText(const std::string& text, const std::vector<ConfigEntry>& entries,
                              const std::vector<ConfigSetting>& settings, const std::vector<std::string>& removed) {
    struct Edit {
        size_t begin, end;
        std::string with;
    };
    std::vector<Edit> edits;
    std::string appended;
    // A saved key already in the file gets only its value replaced, keeping its place and the text
    // around it; a new key is appended as `key = value` with the quoted value.
    for (const ConfigSetting& setting : settings) {
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [&](const ConfigEntry& e) { return e.key == setting.key; });
        if (at != entries.end()) {
            edits.push_back({at->valueBegin, at->valueEnd, setting.quoted});
        } else {
            appended += setting.key + " = " + setting.quoted + "\n";
        }
    }
    for (const ConfigEntry& entry : entries) {
        if (std::find(removed.begin(), removed.end(), entry.key) == removed.end()) continue;
        // The whole line of the key, up to and with the line break after its value.
        const size_t lineBegin = text.rfind('\n', entry.keyBegin == 0 ? 0 : entry.keyBegin - 1);
        const size_t begin = entry.keyBegin == 0 || lineBegin == std::string::npos ? 0 : lineBegin + 1;
        // The line break after the value goes with the line; a last line without one is removed up
        // to the end of the text.
        const size_t lineEnd = text.find('\n', entry.valueEnd);
        edits.push_back({begin, lineEnd == std::string::npos ? text.size() : lineEnd + 1, ""});
    }
    // Applied from the end backwards, so each replacement leaves the offsets of the edits before
    // it valid.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
    std::string result = text;
    for (const Edit& edit : edits) result.replace(edit.begin, edit.end - edit.begin, edit.with);
    if (appended.empty()) return result;
    // A file of nothing but blanks is replaced by a header comment before the appended lines;
    // otherwise a missing final line break is added so the first appended key starts its own line.
    if (result.find_first_not_of(" \t\r\n") == std::string::npos) {
        result = "# glimmerwake options (written by --save-config; any long option name works as a key)\n";
    } else if (result.back() != '\n') {
        result += '\n';
    }
    return result + appended;
}

bool writeConfigFile(const std::string& path, const std::string& text, std::string& error) {
    const std::string name = shown(path);
    mode_t mode = 0;
    struct stat info {};
    // lstat, not stat, so a symbolic link is seen as itself and refused. An existing regular file
    // keeps its permission bits, and a new one gets 0666 minus the umask.
    if (::lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
            error = "the config file " + name + " is a symbolic link, which --save-config neither writes through "
                    "nor replaces: give the file it points to with --config, or remove the link";
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            error = "the config file " + name + " is not a regular file; remove it or give another with --config";
            return false;
        }
        mode = info.st_mode & 07777;
    } else if (errno == ENOENT) {
        mode = newFileMode();
    } else {
        error = "cannot write the config file " + name + ": " + std::strerror(errno);
        return false;
    }
    const size_t slash = path.rfind('/');
    // "." for a bare name, "/" for a file in the root, otherwise everything before the last slash:
    // "/a/b/config.toml" gives "/a/b".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (slash != std::string::npos && slash > 0) {
        // One level above the config's own folder may be missing too (~/.config on a fresh account).
        // The first failure is the one to tell: a folder that could not be made, not the missing file after it.
        int reason = 0;
        // Only the one level above is made; a folder missing deeper than that makes both mkdir
        // calls fail, the second with ENOENT.
        const size_t parent = folder.rfind('/');
        if (parent != std::string::npos && parent > 0 && ::mkdir(folder.substr(0, parent).c_str(), 0700) != 0 &&
            errno != EEXIST) {
            reason = errno;
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            // An ENOENT from the folder follows from the parent that could not be made, so the
            // parent's reason is kept; any other errno is the folder's own.
            if (reason == 0 || errno != ENOENT) reason = errno;
            error = "cannot make the folder " + shown(folder) + " for the config file: " + std::strerror(reason);
            return false;
        }
    }
    // A hidden temporary beside the file: the rename only replaces within one file system.
    std::string temporary = folder + "/." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write the config file " + name + ": " + std::strerror(errno);
        return false;
    }
    int reason = 0;
    // Write, set the mode and flush to disk before the rename, so the path holds either the old
    // file or the whole new one; the first errno is kept.
    if (!writeAll(fd, text) || ::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) reason = errno;
    if (::close(fd) != 0 && reason == 0) reason = errno;
    // rename replaces the file in one step; on any failure the temporary is removed and the old
    // file is left as it was.
    if (reason == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) reason = errno;
    if (reason != 0) {
        ::unlink(temporary.c_str());
        error = "cannot write the config file " + name + ": " + std::strerror(reason) + "; the file is unchanged";
        return false;
    }
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);  // the rename itself on disk; a failure here changes nothing already done
        ::close(folderFd);
    }
    return true;
}

// Each key is an option's first long name without dashes, as CLI11 stores it; options marked
// configurable(false) and the help, help-all and version flags get none. An option that takes no
// value (expected max 0) is a flag, written true or false.
std::vector<ConfigKey> configKeys(const CLI::App& cli) {
    std::vector<ConfigKey> keys;
    for (const CLI::Option* option : cli.get_options()) {
        if (!option->get_configurable() || option->get_lnames().empty()) continue;
        if (option == cli.get_help_ptr() || option == cli.get_help_all_ptr() || option == cli.get_version_ptr()) {
            continue;
        }
        keys.push_back({option->get_lnames().front(), option->get_expected_max() == 0});
    }
    return keys;
}

namespace {

// Options of one capture or one check, not settings for every run: a saved
// fps = 25 would apply to every later capture without being asked for.
const char* const kOneRunOptions[] = {"frames", "record", "fps", "overwrite", "video-codec", "video-quality",
                                      "supersample", "jobs", "span", "video-only", "join", "check"};

bool oneRunOption(const std::string& key) {
    return std::find(std::begin(kOneRunOptions), std::end(kOneRunOptions), key) != std::end(kOneRunOptions);
}

// Matches the first long name only, the name configKeys uses; nullptr when no option has it.
const CLI::Option* optionNamed(const CLI::App& cli, const std::string& key) {
    for (const CLI::Option* option : cli.get_options())
        if (!option->get_lnames().empty() && option->get_lnames().front() == key) return option;
    return nullptr;
}

bool excludedBy(const CLI::Option* option, const CLI::Option* other) {
    const std::set<CLI::Option*> excludes = option->get_excludes();
    return std::any_of(excludes.begin(), excludes.end(), [&](const CLI::Option* o) { return o == other; });
}

}  // namespace

// given is the command-line-only parse. An entry is left out when the command line set its option
// or an option it excludes, which is how the command line wins over the file. A false flag becomes
// no argument. Two kept entries that exclude each other, such as windowed = true and fullscreen =
// true, are an error naming both lines.
bool configArguments(const CLI::App& given, const std::vector<ConfigEntry>& entries,
                     std::vector<ConfigArgument>& arguments, ConfigError& error) {
    arguments.clear();
    std::vector<size_t> taken;  // entries that become arguments
    for (size_t i = 0; i < entries.size(); ++i) {
        const ConfigEntry& entry = entries[i];
        const CLI::Option* option = optionNamed(given, entry.key);
        if (!option || option->count() > 0) continue;
        const std::set<CLI::Option*> excludes = option->get_excludes();
        if (std::any_of(excludes.begin(), excludes.end(), [](const CLI::Option* o) { return o->count() > 0; })) {
            continue;
        }
        const bool flag = option->get_expected_max() == 0;
        if (flag && entry.value == "false") continue;
        for (size_t earlier : taken) {
            if (excludedBy(option, optionNamed(given, entries[earlier].key))) {
                error.line = entry.line;
                error.message = entry.key + " excludes " + entries[earlier].key + " (line " +
                                std::to_string(entries[earlier].line) + "); keep one of them";
                return false;
            }
        }
        taken.push_back(i);
        // "--key=value" keeps the value attached to its key even when it starts with '-'; the
        // entry index lets later errors name the file's line.
        arguments.push_back({i, flag ? "--" + entry.key : "--" + entry.key + "=" + entry.value});
    }
    return true;
}

namespace {

std::string configPlace(const std::string& path, unsigned line) {
    // The prefix of every file error, "config file PATH:LINE: ", without ":LINE" when the line is
    // 0.
    return "config file " + core::printableText(path, 200) + (line > 0 ? ":" + std::to_string(line) : "") + ": ";
}

}  // namespace

bool loadConfigFile(const CLI::App& given, bool mustExist, const std::function<void(const std::string&)>& checkAlone,
                    ConfigSource& source, std::string& error) {
    // An empty path means there is no file, which is not an error. A missing file is accepted
    // unless mustExist and leaves the text empty. Every other failure sets error with the file's
    // place and returns false.
    if (source.path.empty()) return true;
    bool missing = false;
    if (!readConfigText(source.path, source.text, missing, error)) {
        source.text.clear();
        if (missing && !mustExist) {
            error.clear();
            return true;
        }
        error = configPlace(source.path, 0) + error;
        return false;
    }
    ConfigError problem;
    if (!parseConfigText(source.text, configKeys(given), source.entries, problem) ||
        !configArguments(given, source.entries, source.arguments, problem)) {
        error = configPlace(source.path, problem.line) + problem.message;
        return false;
    }
    for (const ConfigArgument& argument : source.arguments) {
        try {
            // checkAlone throws CLI11's error for a value it refuses, so the message names the
            // line of that entry.
            checkAlone(argument.text);
        } catch (const CLI::ParseError& alone) {
            error = configPlace(source.path, source.entries[argument.entry].line) + alone.what();
            return false;
        }
    }
    return true;
}

// Reads a ValidationError's "--key: message". Only a key from the file that the command line did
// not give is the file's fault. An "only applies to" message then drops that argument and returns
// leftOut, so the merge retries; jobs = 4 on a windowed run ("--jobs: only applies to --record")
// is dropped this way. Any other message gets the file's place and returns fileOption. Everything
// else is notFromFile with the message unchanged.
ConfigFault configFault(const CLI::App& given, const std::string& what, ConfigSource& source, std::string& error) {
    error = what;
    const size_t colon = what.find(": ");
    if (what.rfind("--", 0) != 0 || colon == std::string::npos) return ConfigFault::notFromFile;
    // The key runs from after the two dashes up to the colon.
    const std::string key = what.substr(2, colon - 2);
    const CLI::Option* option = optionNamed(given, key);
    if (!option || option->count() > 0) return ConfigFault::notFromFile;
    const auto fromFile = std::find_if(source.arguments.begin(), source.arguments.end(),
                                       [&](const ConfigArgument& a) { return source.entries[a.entry].key == key; });
    if (fromFile == source.arguments.end()) return ConfigFault::notFromFile;
    if (what.compare(colon + 2, 16, "only applies to ") != 0) {
        error = configPlace(source.path, source.entries[fromFile->entry].line) + what;
        return ConfigFault::fileOption;
    }
    source.arguments.erase(fromFile);
    return ConfigFault::leftOut;
}

bool leaveOutConflicts(ConfigSource& source, const std::vector<std::string>& commandArgs,
                       const std::function<bool(const std::vector<std::string>&)>& fits) {
    // When the command line alone fails too, the error is its own and nothing is dropped.
    // Otherwise file arguments are tried in file order and kept while they still fit with those
    // kept so far and the command line: with --check given, a file's start = 5000 fails and is
    // left out, while quality = "low" stays.
    if (source.arguments.empty() || !fits(commandArgs)) return false;
    std::vector<ConfigArgument> kept;
    for (const ConfigArgument& argument : source.arguments) {
        std::vector<std::string> args;
        for (const ConfigArgument& k : kept) args.push_back(k.text);
        args.push_back(argument.text);
        args.insert(args.end(), commandArgs.begin(), commandArgs.end());
        if (fits(args)) kept.push_back(argument);
    }
    source.arguments = kept;
    return true;
}

bool configTextToSave(const CLI::App& given, const std::string& text, const std::vector<ConfigEntry>& entries,
                      std::string& saved, std::string& error) {
    std::vector<ConfigSetting> settings;
    std::vector<std::string> removed;
    // given holds the command line only, so just the options given there are saved. The password
    // is skipped, and any one-run option refuses the whole save. A flag saves its own value and
    // any other option its last value, quoted. An option switched on removes the lines of the
    // options it excludes, so saving --windowed drops a fullscreen line from the file.
    for (const ConfigKey& key : configKeys(given)) {
        const CLI::Option* option = optionNamed(given, key.name);
        // The password stays where the user put it; --save-config never writes a secret.
        if (option->count() == 0 || key.name == "archive-password") continue;
        if (oneRunOption(key.name)) {
            error = "--" + key.name + " is not saved: it " +
                    (key.name == "check" ? std::string("is the action of one run")
                                         : std::string("only applies to one capture (--frames, --record, --join)")) +
                    ", and the config file holds settings for every run; give it on that run's command line";
            return false;
        }
        // A flag may be given a value too (--windowed=false): that value is what is saved.
        const bool on = !key.flag || option->as<bool>();
        ConfigSetting setting{key.name, on ? "true" : "false"};
        // results().back() is the last value given, which is the one saved when the option appears
        // more than once.
        if (!key.flag && !quoteConfigValue(option->results().back(), setting.quoted, error)) {
            error = "the value of --" + key.name + " " + error;
            return false;
        }
        settings.push_back(setting);
        if (!on) continue;
        for (const CLI::Option* other : option->get_excludes()) removed.push_back(other->get_lnames().front());
    }
    saved = updatedConfigText(text, entries, settings, removed);
    return true;
}

}  // namespace app
