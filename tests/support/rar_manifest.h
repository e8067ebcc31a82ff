// The test archives' MANIFEST.json: archive files, passwords and, per entry,
// the header fields and the CRC-32 of the unpacked bytes. A small JSON reader
// for exactly that shape (objects, arrays, strings, integers).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// One file's record in the manifest; each number stays 0 when its key is absent, because readEntry
// fills only the keys it knows.
struct ManifestEntry {
    std::string name;
    uint32_t unpackVersion = 0;
    uint32_t method = 0;
    uint32_t packedSize = 0;
    uint32_t unpackedSize = 0;
    uint32_t fileFlags = 0;
    uint32_t crc32 = 0;
};

// One archive: its file name, password, main header flags and its entries in manifest order,
// filled key by key by readArchive.
struct ManifestArchive {
    std::string file;
    std::string password;
    uint32_t mainFlags = 0;
    std::vector<ManifestEntry> entries;
};

// The folder of the real archives (kept in the project, so every clone has them).
inline std::string testArchiveDir() { return std::string(GW_SOURCE_DIR) + "/tests/data/rar"; }

namespace detail {

// Holds a reference to the text, so the string must outlive the reader, which loadManifest ensures
// by keeping it as a local. `failed` is set only when a string's opening quote is missing or a
// value is sought at the end of the text, and every loop below stops on it.
struct JsonReader {
    const std::string& text;
    size_t pos = 0;
    bool failed = false;

    void skipSpace() {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t'))
            ++pos;
    }
    // Whitespace is skipped first, so callers can use this for optional punctuation: a missing
    // comma or brace is simply not consumed.
    bool take(char c) {
        skipSpace();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }
    std::string readString() {
        std::string out;
        if (!take('"')) {
            failed = true;
            return out;
        }
        while (pos < text.size() && text[pos] != '"') {
            char c = text[pos++];
            if (c == '\\' && pos < text.size()) {
                char e = text[pos++];
                switch (e) {
                    case 'n': out += '\n'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        unsigned code = unsigned(std::strtoul(text.substr(pos, 4).c_str(), nullptr, 16));
                        pos += 4;
                        out += char(code & 0xFF);
                        break;
                    }
                    default: out += e; break;
                }
            } else {
                out += c;
            }
        }
        ++pos;
        return out;
    }
    // Any value; strings come back as text, numbers as their digits, containers skipped.
    std::string readScalarOrSkip() {
        skipSpace();
        if (pos >= text.size()) {
            failed = true;
            return {};
        }
        char c = text[pos];
        if (c == '"') return readString();
        // Skipping counts opening and closing brackets of both kinds outside strings: for
        // {"a":[1,2]} the depth goes 1, 2, 1, 0, and pos stops just past the final brace.
        if (c == '{' || c == '[') {
            int depth = 0;
            bool inString = false;
            for (; pos < text.size(); ++pos) {
                char d = text[pos];
                if (inString) {
                    // Steps over the escaped character, so an escaped quote does not end the
                    // string.
                    if (d == '\\') ++pos;
                    else if (d == '"') inString = false;
                } else if (d == '"') {
                    inString = true;
                } else if (d == '{' || d == '[') {
                    ++depth;
                } else if (d == '}' || d == ']') {
                    if (--depth == 0) {
                        ++pos;
                        break;
                    }
                }
            }
            return {};
        }
        // A bare number, true, false or null runs up to the next comma, closing bracket, space or
        // newline.
        size_t start = pos;
        while (pos < text.size() && text[pos] != ',' && text[pos] != '}' && text[pos] != ']' && text[pos] != ' ' &&
               text[pos] != '\n')
            ++pos;
        return text.substr(start, pos - start);
    }
};

// Base 0 accepts decimal or hex, so "0x20" and "32" both give 32; text that is not a number gives
// 0.
inline uint32_t number(const std::string& s) { return uint32_t(std::strtoul(s.c_str(), nullptr, 0)); }

inline ManifestEntry readEntry(JsonReader& r) {
    ManifestEntry e;
    r.take('{');
    // The comma before each key is taken when present, so the first key and later keys follow the
    // same path; the values of unknown keys are skipped whole.
    while (!r.failed && !r.take('}')) {
        r.take(',');
        std::string key = r.readString();
        r.take(':');
        if (key == "name") e.name = r.readString();
        else if (key == "unpack_version") e.unpackVersion = number(r.readScalarOrSkip());
        else if (key == "method") e.method = number(r.readScalarOrSkip());
        else if (key == "packed_size") e.packedSize = number(r.readScalarOrSkip());
        else if (key == "unpacked_size") e.unpackedSize = number(r.readScalarOrSkip());
        else if (key == "file_flags") e.fileFlags = number(r.readScalarOrSkip());
        else if (key == "crc32") e.crc32 = number(r.readScalarOrSkip());
        else r.readScalarOrSkip();
    }
    return e;
}

inline ManifestArchive readArchive(JsonReader& r) {
    ManifestArchive a;
    r.take('{');
    while (!r.failed && !r.take('}')) {
        r.take(',');
        std::string key = r.readString();
        r.take(':');
        if (key == "file") a.file = r.readString();
        else if (key == "password") a.password = r.readString();
        else if (key == "main_flags") a.mainFlags = number(r.readScalarOrSkip());
        else if (key == "entries") {
            r.take('[');
            while (!r.failed && !r.take(']')) {
                r.take(',');
                a.entries.push_back(readEntry(r));
            }
        } else {
            r.readScalarOrSkip();
        }
    }
    return a;
}

}  // namespace detail

// Empty when the folder or its manifest is absent.
inline std::vector<ManifestArchive> loadManifest() {
    std::ifstream in(testArchiveDir() + "/MANIFEST.json");
    if (!in) return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    detail::JsonReader r{text};
    std::vector<ManifestArchive> archives;
    r.take('[');
    while (!r.failed && !r.take(']')) {
        r.take(',');
        archives.push_back(detail::readArchive(r));
    }
    // A failed read drops everything parsed so far instead of returning a partial list.
    if (r.failed) return {};
    return archives;
}

}  // namespace testsupport
