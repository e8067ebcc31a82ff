// test: decodes every entry of archives in the show's format in one pass and
// checks each one's CRC-32; a wrong password is said once, not once per entry.
// -q prints only what failed; --json gives every result as one document.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/format.h"
#include "archive/reader.h"
#include "tools/archive/commands.h"
#include "tools/archive/json_output.h"
#include "tools/archive/output.h"

namespace archivetool {

namespace {

// Settings for one test run, copied for each invocation; a non-null document means JSON mode, in
// which entry lines and the "All OK" summary are not printed and results go into the document
// instead.
struct TestOptions {
    std::string password;
    bool verbose = false;
    bool quiet = false;
    Json* document = nullptr;  // --json
};

// Per-archive tallies filled by the walk callback in entry order; password is copied here because
// the callback reaches nothing but this state through its context pointer.
struct TestState {
    std::string password;
    std::vector<EntryLine> lines;
    Json entries = Json::array();
    size_t total = 0;
    size_t failed = 0;
    size_t encrypted = 0;
    size_t unreachable = 0;
};

// Appends one archive's result to document["archives"]; state is null when the archive could not
// be opened, which gives total 0, failed 0, ok false and an empty entries list. The entries array
// is moved out, so state->entries is empty afterwards.
void addArchiveJson(Json& document, const Archive& a, TestState* state, bool ok, bool wrongPassword) {
    Json j;
    putBytes(j, "archive", a.shown);
    j["ok"] = ok && state && state->failed == 0;
    j["total"] = state ? state->total : 0;
    j["failed"] = state ? state->failed : 0;
    j["password_probably_wrong"] = wrongPassword;
    j["entries"] = state ? std::move(state->entries) : Json::array();
    // An open failure's own message is used when there is one; otherwise the reader's error text
    // from the failed walk is used.
    j["error"] = ok ? Json(nullptr) : Json(a.openError.empty() ? std::string(a.reader->error) : a.openError);
    document["archives"].push_back(std::move(j));
}

// Returns 0 only when the archive opened, the walk finished and no entry failed; every other
// outcome returns 1.
int testArchive(const std::string& path, const TestOptions& o) {
    Archive a(path);
    if (!a.open()) {
        if (o.document) addArchiveJson(*o.document, a, nullptr, false, false);
        return 1;
    }
    TestState state;
    state.password = o.password;
    archive::WalkVisitor visitor;
    visitor.context = &state;
    // Only the check is wanted: large entries are decoded through the window, never held.
    visitor.stream.above = kHeldEntryBytes;
    visitor.stream.consume = [](void*, const uint8_t*, uint32_t) { return true; };
    // The callback captures nothing, so every result reaches the state through context.
    visitor.visit = [](void* context, const archive::WalkEntry& entry, archive::EntryResult& result,
                       const char* failure) {
        auto* s = static_cast<TestState*>(context);
        ++s->total;
        if (entry.afterSubBlock) ++s->unreachable;
        if (entry.header.flags & archive::kFileEncrypted) ++s->encrypted;
        std::string name = printable(entry.name);
        EntryLine line;
        std::string why;
        // A non-null failure means the entry could not be decoded; otherwise it decoded and only
        // its CRC decides.
        if (failure) {
            ++s->failed;
            why = failure;
            line.text = "FAILED  " + name + ": " + why;
        } else if (!result.crcMatches) {
            ++s->failed;
            why = damageText(result);
            line.text = "FAILED  " + name + ": " + why;
            // Marks CRC failures that look like a wrong password, so printEntryLines can report
            // the password once rather than once per entry.
            line.encryptedFailure = wrongPasswordShape(entry, result, failure, s->password);
        } else {
            line.text = "OK      " + name;
            line.passed = true;
        }
        s->lines.push_back(line);
        Json j;
        putBytes(j, "name", entry.name);
        j["ok"] = line.passed;
        j["error"] = line.passed ? Json(nullptr) : Json(why);
        j["encrypted"] = (entry.header.flags & archive::kFileEncrypted) != 0;
        j["after_sub_block"] = entry.afterSubBlock;
        s->entries.push_back(std::move(j));
        // Runs for every entry, whichever branch was taken, releasing the decoded bytes.
        std::free(result.data);
    };
    bool ok = archive::walkArchive(*a.reader, a.input, o.password.c_str(), visitor);
    // Printed only after the walk, because entry lines are collected first and printed together
    // below.
    if (!o.quiet && !o.document) std::printf("Testing %s\n", printable(a.shown).c_str());
    // JSON mode prints no entry lines, -q prints only failures, and otherwise every line is
    // printed.
    EntryLines which = o.document ? EntryLines::None : o.quiet ? EntryLines::Failures : EntryLines::All;
    bool wrongPassword = printEntryLines(state.lines, state.encrypted, a.shown, o.verbose, which);
    std::string shown = printable(a.shown);
    if (!ok) printError("%s: %s", shown.c_str(), a.reader->error);
    // This note is suppressed by -q but still printed in JSON mode.
    if (state.unreachable && !o.quiet)
        printError("%s: note: %s a sub-block; the show stops there and cannot fetch them", shown.c_str(),
                   (count(state.unreachable, "entry follows", "entries follow")).c_str());
    // The failure count is reported in every mode, while the "All OK" line appears only without -q
    // and --json.
    if (state.failed)
        printError("%s: %zu of %s failed", shown.c_str(), state.failed, count(state.total, "entry", "entries").c_str());
    else if (ok && !o.quiet && !o.document)
        std::printf("All %s OK\n", count(state.total, "entry", "entries").c_str());
    if (o.document) addArchiveJson(*o.document, a, &state, ok, wrongPassword);
    return ok && state.failed == 0 ? 0 : 1;
}

}  // namespace

// The options live in a shared pointer because the callback holds them after this function
// returns; CLI fills them during parsing, before the callback runs.
void registerTestCommand(CLI::App& app, int& exitStatus) {
    struct Options {
        std::vector<std::string> archives;
        bool json = false;
        TestOptions test;
    };
    auto options = std::make_shared<Options>();
    CLI::App* test = app.add_subcommand("test", "decode every entry in one pass and check its CRC-32");
    test->alias("t");
    test->add_option("ARCHIVE", options->archives, "archives ('-': standard input)")->required();
    CLI::Option* verbose = test->add_flag("-v,--verbose", options->test.verbose,
                                          "a line for every failed entry, even when the password is wrong");
    test->add_flag("-q,--quiet", options->test.quiet, "print only what failed")->excludes(verbose);
    test->add_flag("--json", options->json, "one JSON document for programs: every entry's result (see the guide)");
    addPasswordOption(test, options->test.password);
    test->callback([options, &exitStatus] {
        Json document = newDocument("test");
        // A copy for this run, so setting document here leaves the parsed options untouched.
        TestOptions o = options->test;
        if (options->json) o.document = &document;
        exitStatus = forEachArchive(options->archives, o.quiet || o.document,
                                    [&o](const std::string& path) { return testArchive(path, o); });
        // printDocument receives the combined status, and its result becomes the exit status.
        if (o.document) exitStatus = printDocument(document, exitStatus);
    });
}

}  // namespace archivetool
