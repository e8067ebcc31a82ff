// test: decodes every entry of archives in the show's format in one pass and
// checks each one's CRC-32; a wrong password is said once, not once per entry.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"
#include "tools/archive/commands.h"
#include "tools/archive/output.h"

namespace archivetool {

namespace {

struct TestState {
    std::string password;
    std::vector<EntryLine> lines;
    size_t total = 0;
    size_t failed = 0;
    size_t encrypted = 0;
    size_t unreachable = 0;
};

int testArchive(const std::string& path, const std::string& password, bool verbose) {
    Archive a(path);
    if (!a.open()) return 1;
    TestState state;
    state.password = password;
    archive::WalkVisitor visitor;
    visitor.context = &state;
    // Only the check is wanted: large entries are decoded through the window, never held.
    visitor.stream.above = kHeldEntryBytes;
    visitor.stream.consume = [](void*, const uint8_t*, uint32_t) { return true; };
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& result,
                       const char* failure) {
        auto* s = static_cast<TestState*>(context);
        ++s->total;
        if (entry.afterSubBlock) ++s->unreachable;
        if (entry.header.flags & archive::kFileEncrypted) ++s->encrypted;
        std::string name = printable(entry.name);
        EntryLine line;
        if (failure) {
            ++s->failed;
            line.text = "FAILED  " + name + ": " + failure;
        } else if (!result.crcMatches) {
            ++s->failed;
            line.text = "FAILED  " + name + ": " + damageText(result);
            line.encryptedFailure = wrongPasswordShape(entry, result, failure, s->password);
        } else {
            line.text = "OK      " + name;
        }
        s->lines.push_back(line);
        std::free(result.data);
    };
    bool ok = archive::walkArchive(*a.reader, a.input, password.c_str(), visitor);
    std::printf("Testing %s\n", printable(a.shown).c_str());
    printEntryLines(state.lines, state.encrypted, a.shown, verbose);
    std::string shown = printable(a.shown);
    if (!ok) printError("%s: %s", shown.c_str(), a.reader->error);
    if (state.unreachable)
        printError("%s: note: %s a sub-block; the show stops there and cannot fetch them", shown.c_str(),
                   (count(state.unreachable, "entry follows", "entries follow")).c_str());
    if (state.failed)
        printError("%s: %zu of %s failed", shown.c_str(), state.failed, count(state.total, "entry", "entries").c_str());
    else if (ok)
        std::printf("All %s OK\n", count(state.total, "entry", "entries").c_str());
    return ok && state.failed == 0 ? 0 : 1;
}

}  // namespace

void registerTestCommand(CLI::App& app, int& exitStatus) {
    struct Options {
        std::vector<std::string> archives;
        std::string password;
        bool verbose = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* test = app.add_subcommand("test", "decode every entry in one pass and check its CRC-32");
    test->alias("t");
    test->add_option("ARCHIVE", options->archives, "archives ('-': standard input)")->required();
    test->add_flag("-v,--verbose", options->verbose, "a line for every failed entry, even when the password is wrong");
    addPasswordOption(test, options->password);
    test->callback([options, &exitStatus] {
        exitStatus = forEachArchive(options->archives, [options](const std::string& path) {
            return testArchive(path, options->password, options->verbose);
        });
    });
}

}  // namespace archivetool
