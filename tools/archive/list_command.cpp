// list: the entries of archives in the show's format, with the archive comment
// and a total; -v adds the header fields, -q leaves only the entry rows, and
// --json gives all of it as one document for programs. Several archives per
// call; any damaged block header fails the listing after what was read before
// it.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/entry_fields.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "tools/archive/commands.h"
#include "tools/archive/json_output.h"
#include "tools/archive/output.h"

namespace archivetool {

namespace {

// The archive comment, when one sits in the main header.
void printComment(archive::ArchiveInput& input, const archive::MainHeader& main) {
    archive::ArchiveComment comment = archive::readArchiveComment(input, main);
    if (!comment.present) return;
    // A packed comment is not decoded; only its size, method level and unpack version are printed.
    // The version is stored in tenths, so a stored 29 prints as 2.9.
    if (comment.packed) {
        std::printf("Comment: %s, packed (method %s, version %u.%u); not shown\n",
                    count(comment.textSize, "byte", "bytes").c_str(), methodLevel(comment.method),
                    comment.unpackVersion / 10, comment.unpackVersion % 10);
        return;
    }
    const std::string& text = comment.text;
    std::printf("Comment:\n");
    // The text is split on '\n', and one trailing '\r' is dropped from each line, so CRLF comments
    // print cleanly. printable() turns any other control byte into '?'. For "a\r\nb\n" this prints
    // "a" and "b". A final '\n' adds no empty line, because start then moves past text.size().
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::printf("  %s\n", printable(line).c_str());
        start = end + 1;
    }
}

// A copy is made for each call in the command's callback. `document` points at that callback's
// local Json, so it is valid only while the archives are being listed.
struct ListOptions {
    bool technical = false;
    bool quiet = false;
    Json* document = nullptr;  // --json: each archive goes into it instead of the table
};

// The visit callback fills `entries` in walk order. Nothing is printed until the walk ends, so the
// entries read before a damaged block header are still listed.
struct ListState {
    std::vector<archive::WalkEntry> entries;
};

// The date column: the stored date, or "invalid" when it is not one.
std::string dateColumn(uint32_t dos) { return archive::isValidDosTime(dos) ? dateText(dos) : "invalid"; }

// Returns null when there is no comment. For a packed comment, "text" is null; otherwise putBytes
// stores it as text, text_escaped and text_hex.
Json commentJson(archive::ArchiveInput& input, const archive::MainHeader& main) {
    archive::ArchiveComment comment = archive::readArchiveComment(input, main);
    if (!comment.present) return nullptr;
    Json c;
    c["packed"] = comment.packed;
    c["size"] = comment.textSize;
    c["method"] = methodLevel(comment.method);
    c["unpack_version"] = comment.unpackVersion;
    if (comment.packed) c["text"] = nullptr;
    else putBytes(c, "text", comment.text);
    return c;
}

// The CRC is formatted as eight lower-case hex digits; crc[9] holds those and the terminator. The
// date is null when the stored one is invalid, and "offset" is the block's start in the archive.
Json entryJson(const archive::WalkEntry& e) {
    const archive::BlockHeader& h = e.header;
    Json j;
    putBytes(j, "name", e.name);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", h.dataCrc);
    j["size"] = h.unpackedSize;
    j["packed_size"] = h.packedSize;
    j["method"] = methodName(h.method);
    j["level"] = methodLevel(h.method);
    j["crc32"] = crc;
    j["date"] = isoDate(h.dateTime);
    j["attributes"] = h.attributes;
    j["host"] = h.hostSystem;
    j["flags"] = h.flags;
    j["encrypted"] = (h.flags & archive::kFileEncrypted) != 0;
    j["solid"] = (h.flags & archive::kFileSolid) != 0;
    j["folder"] = archive::isFolderEntry(h);
    j["after_sub_block"] = e.afterSubBlock;
    j["unpack_version"] = h.unpackVersion;
    j["offset"] = e.blockStart;
    return j;
}

// Adds the archive's object to the document.
void addArchiveJson(Json& document, Archive& a, const ListState& state, bool opened, bool ok) {
    // This is also called when the archive did not open, with opened false. Then flags and comment
    // are null, solid is false, and entries is empty. The totals are summed in 64 bits so that
    // many 32-bit sizes cannot wrap.
    Json j;
    putBytes(j, "archive", a.shown);
    const archive::MainHeader& main = a.reader->mainHeader;
    j["flags"] = opened ? Json(main.flags) : Json(nullptr);
    j["solid"] = opened && (main.flags & archive::kMainSolid) != 0;
    j["comment"] = opened ? commentJson(a.input, main) : Json(nullptr);
    Json entries = Json::array();
    uint64_t totalSize = 0, totalPacked = 0;
    for (const archive::WalkEntry& e : state.entries) {
        entries.push_back(entryJson(e));
        totalSize += e.header.unpackedSize;
        totalPacked += e.header.packedSize;
    }
    j["entries"] = std::move(entries);
    j["total_size"] = totalSize;
    j["total_packed_size"] = totalPacked;
    // An open failure's message comes first; otherwise the reader's error is used, so a walk that
    // fails after opening reports the reader's text.
    j["error"] = ok ? Json(nullptr) : Json(a.openError.empty() ? std::string(a.reader->error) : a.openError);
    document["archives"].push_back(std::move(j));
}

// Returns 1 when the archive cannot be opened or its walk fails, and 0 otherwise. With --json, the
// archive's object is added to the document in every case, including on failure.
int listArchive(const std::string& path, const ListOptions& o) {
    Archive a(path);
    ListState state;
    if (!a.open()) {
        if (o.document) addArchiveJson(*o.document, a, state, false, false);
        return 1;
    }
    archive::WalkVisitor visitor;
    // Only headers are read: no entry is decoded, which is why walkArchive gets no password.
    visitor.decode = false;
    visitor.context = &state;
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult&, const char*) {
        static_cast<ListState*>(context)->entries.push_back(entry);
    };
    bool ok = archive::walkArchive(*a.reader, a.input, nullptr, visitor);
    bool solid = (a.reader->mainHeader.flags & archive::kMainSolid) != 0;
    // A nonzero headerSize means the main header was read, so its flags and comment can be
    // trusted.
    bool opened = a.reader->mainHeader.headerSize != 0;
    if (o.document) {
        addArchiveJson(*o.document, a, state, opened, ok);
        if (!ok) printError("%s: %s", printable(a.shown).c_str(), a.reader->error);
        return ok ? 0 : 1;
    }
    // In table mode, a failure before the main header was read, with no entries, gives just the
    // error line. Any other failure prints what was read and then the error.
    if (!ok && state.entries.empty() && !opened) {
        printError("%s: %s", printable(a.shown).c_str(), a.reader->error);
        return 1;
    }
    // -q leaves out the heading, comment, total and legend, but the entry rows below are always
    // printed.
    if (!o.quiet) {
        std::printf("Archive %s%s\n", printable(a.shown).c_str(), solid ? " (solid)" : "");
        printComment(a.input, a.reader->mainHeader);
        if (o.technical)
            std::printf("%10s %10s %5s  %-16s  %-6s %-8s %-5s %-7s %3s %4s %8s %10s  %s\n", "Size", "Packed", "Ratio",
                        "Date", "Method", "CRC-32", "Flags", "Level", "Ver", "Host", "Attrib", "Offset", "Name");
        else
            std::printf("%10s %10s %5s  %-16s  %-6s %-8s %-5s %s\n", "Size", "Packed", "Ratio", "Date", "Method",
                        "CRC-32", "Flags", "Name");
    }
    size_t unreachable = 0;
    uint64_t totalSize = 0, totalPacked = 0;
    bool anyEncrypted = false, anySolid = false, anyFolder = false;
    for (const archive::WalkEntry& e : state.entries) {
        const archive::BlockHeader& h = e.header;
        // There are four flag positions plus the terminator. E is encrypted, S solid, D folder and
        // ! after a sub-block; an unset position stays '-'.
        char flags[5] = "----";
        if (h.flags & archive::kFileEncrypted) flags[0] = 'E', anyEncrypted = true;
        if (h.flags & archive::kFileSolid) flags[1] = 'S', anySolid = true;
        if (archive::isFolderEntry(h)) flags[2] = 'D', anyFolder = true;
        // Entries found after a sub-block are counted so that the legend is printed whenever one
        // is shown.
        if (e.afterSubBlock) {
            flags[3] = '!';
            ++unreachable;
        }
        totalSize += h.unpackedSize;
        totalPacked += h.packedSize;
        std::string name = printable(e.name);
        // The technical row also shows the level, unpack version (tens.units), host, attributes in
        // hex and the block offset.
        if (o.technical)
            std::printf("%10u %10u %5s  %-16s  %-6s %08x %-5s %-7s %u.%u %4u %08x %10lld  %s\n", h.unpackedSize,
                        h.packedSize, ratioText(h.packedSize, h.unpackedSize).c_str(), dateColumn(h.dateTime).c_str(),
                        methodName(h.method), h.dataCrc, flags, methodLevel(h.method), h.unpackVersion / 10,
                        h.unpackVersion % 10, h.hostSystem, h.attributes, (long long)e.blockStart, name.c_str());
        else
            std::printf("%10u %10u %5s  %-16s  %-6s %08x %-5s %s\n", h.unpackedSize, h.packedSize,
                        ratioText(h.packedSize, h.unpackedSize).c_str(), dateColumn(h.dateTime).c_str(),
                        methodName(h.method), h.dataCrc, flags, name.c_str());
    }
    if (!o.quiet) {
        std::printf("%10llu %10llu %5s  %s\n", (unsigned long long)totalSize, (unsigned long long)totalPacked,
                    ratioText(totalPacked, totalSize).c_str(), count(state.entries.size(), "entry", "entries").c_str());
        // The legend appears only when at least one row has a flag set.
        if (anyEncrypted || anySolid || anyFolder || unreachable)
            std::printf("Flags: E encrypted, S continues the solid stream, D folder, ! after a sub-block (the show "
                        "cannot fetch it)\n");
    }
    if (!ok) {
        // stdout is flushed first, so the table comes before the error when both go to one
        // terminal.
        std::fflush(stdout);
        printError("%s: %s", printable(a.shown).c_str(), a.reader->error);
        return 1;
    }
    return 0;
}

}  // namespace

// The options sit in a shared_ptr that the callback holds, so the fields bound to CLI options
// outlive this function.
void registerListCommand(CLI::App& app, int& exitStatus) {
    struct Options {
        std::vector<std::string> archives;
        std::string password;  // taken as every command takes it; listing reads no entry's bytes
        bool json = false;
        ListOptions list;
    };
    auto options = std::make_shared<Options>();
    CLI::App* list = app.add_subcommand("list", "list the entries: size, packed size, ratio, date, method, CRC-32, "
                                                "flags; the archive comment; a total");
    list->alias("l");
    list->add_option("ARCHIVE", options->archives, "archives ('-': standard input)")->required();
    CLI::Option* technical = list->add_flag(
        "-v,--technical", options->list.technical,
        "also the header fields: level, unpack version, host, attributes, offset");
    CLI::Option* quiet = list->add_flag("-q,--quiet", options->list.quiet,
                                        "only the entry rows: no heading, comment, total or legend");
    // -q and --technical add opposite amounts of output, so CLI11 rejects the two together.
    quiet->excludes(technical);
    list->add_flag("--json", options->json,
                   "one JSON document for programs: every archive with its flags, comment and entries (see the guide)")
        ->excludes(technical)
        ->excludes(quiet);
    addPasswordOption(list, options->password);
    list->callback([options, &exitStatus] {
        Json document = newDocument("list");
        ListOptions o = options->list;
        if (options->json) o.document = &document;
        // JSON mode is passed to forEachArchive as quiet, the same as -q.
        exitStatus = forEachArchive(options->archives, o.quiet || o.document,
                                    [&o](const std::string& path) { return listArchive(path, o); });
        // printDocument keeps the listing's status unless writing the document fails, in which
        // case the result is 1.
        if (o.document) exitStatus = printDocument(document, exitStatus);
    });
}

}  // namespace archivetool
