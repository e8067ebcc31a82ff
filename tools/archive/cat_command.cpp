// cat: one entry's bytes to standard output, found exactly as the show finds
// it (the first entry of that name in any letter case or separator, the walk
// ending at a sub-block), written only once they pass their check when the
// entry is small enough to hold. -v says which entry was found.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "archive/format.h"
#include "archive/reader.h"
#include "tools/archive/commands.h"
#include "tools/archive/output.h"

namespace archivetool {

namespace {

int runCat(const std::string& path, const std::string& name, const std::string& password, bool verbose) {
    Archive a(path);
    if (!a.open()) return 1;
    archive::EntryResult result;
    std::string shown = printable(a.shown);
    std::string shownName = printable(name);
    // An entry up to kHeldEntryBytes is held and written only once it passed
    // its check: a damaged entry on standard output would go on into whatever
    // reads it. A larger one is written as it decodes, to keep memory bounded.
    struct Output {
        bool failed = false;
        int error = 0;
    } output;
    archive::EntryStream stream;
    stream.above = kHeldEntryBytes;
    stream.context = &output;
    stream.consume = [](void* context, const uint8_t* bytes, uint32_t count) {
        auto* o = static_cast<Output*>(context);
        if (std::fwrite(bytes, 1, count, stdout) == count) return true;
        o->failed = true;
        o->error = errno;
        return false;
    };
    if (!archive::fetchEntry(*a.reader, a.input, name.c_str(), password.c_str(), result, &stream)) {
        printError("%s: cannot read '%s': %s", shown.c_str(), shownName.c_str(), a.reader->error);
        return 1;
    }
    bool writeOk = result.streamed ? !output.failed && std::fflush(stdout) == 0 : true;
    int writeErrno = output.failed ? output.error : errno;
    if (!result.streamed && result.crcMatches) {
        writeOk = std::fwrite(result.data, 1, result.sizeBytes, stdout) == result.sizeBytes && std::fflush(stdout) == 0;
        writeErrno = errno;
    }
    std::free(result.data);
    if (!writeOk) {
        printError("cannot write to standard output: %s", std::strerror(writeErrno));
        return 1;
    }
    if (verbose) {
        const archive::BlockHeader& h = a.reader->entryHeader;
        std::fprintf(stderr, "glimmerwake-archive: %s: found as '%s': %u bytes, CRC-32 %08x %s\n", shown.c_str(),
                     printable(a.reader->entryName).c_str(), result.sizeBytes, h.dataCrc,
                     result.crcMatches ? "checks out" : "does not match");
    }
    if (result.crcMatches) return 0;
    const char* written = result.streamed ? "what was written is damaged" : "nothing written";
    // The header of the entry found is still in the reader.
    bool wrongPassword = (a.reader->entryHeader.flags & archive::kFileEncrypted) && !password.empty() &&
                         !result.encryptedOldCipher && !result.unknownMethod;
    if (wrongPassword)
        printError("%s: '%s' fails its check: the password is probably wrong (%s); %s", shown.c_str(),
                   shownName.c_str(), kPasswordHint, written);
    else
        printError("%s: '%s' is damaged: %s; %s", shown.c_str(), shownName.c_str(), damageText(result).c_str(),
                   written);
    return 1;
}

}  // namespace

void registerCatCommand(CLI::App& app, int& exitStatus) {
    struct Options {
        std::string archive;
        std::string name;
        std::string password;
        bool quiet = false;
        bool verbose = false;
    };
    auto options = std::make_shared<Options>();
    CLI::App* cat = app.add_subcommand(
        "cat", "write one entry's bytes to standard output once they pass their check, found as the show finds it");
    cat->add_option("ARCHIVE", options->archive, "the archive ('-': standard input)")->required();
    cat->add_option("NAME", options->name, "entry name ('/' or '\\' separators, any letter case)")->required();
    CLI::Option* verbose = cat->add_flag("-v,--verbose", options->verbose,
                                         "say on standard error which entry was found, its size and CRC-32");
    // cat writes nothing but the entry and errors already: -q is taken so
    // that every command takes it.
    cat->add_flag("-q,--quiet", options->quiet, "print nothing but the entry and errors")->excludes(verbose);
    addPasswordOption(cat, options->password);
    cat->callback([options, &exitStatus] {
        exitStatus = runCat(options->archive, options->name, options->password, options->verbose);
    });
}

}  // namespace archivetool
