// Archives from the writer, extracted by an independent RAR reader (unar, a
// Debian package installed with the test dependencies): every method, solid
// and not, with and without a password, must come out byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/writer_archive.h"
#include "tests/support/test_data.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

TEST(OtherReader, ExtractsWhatTheWriterWrites) {
    ASSERT_TRUE(testsupport::haveProgram("unar")) << testsupport::notInstalled("unar");
    const testsupport::TempFolder folder;
    const fs::path dir = folder.path();

    // Contents that take every coder: text and binary (LZ), PCM (audio mode),
    // long-range repeats, and the empty and one-byte edge cases. Several
    // lengths of text, so streams end at different bit positions.
    struct Entry {
        std::string name;  // in the archive, below data\ (unar writes data/...)
        Bytes data;
    };
    std::vector<Entry> entries = {
        {"empty.bin", {}},
        {"one.bin", {0x41}},
        {"text\\readme.txt", testsupport::makeText(150 * 1024, 31)},
        {"text\\short.txt", testsupport::makeText(1999, 32)},
        {"text\\odd.txt", testsupport::makeText(40 * 1024 + 7, 33)},
        {"objects\\program.bin", testsupport::makeBinary(300 * 1024, 34)},
        {"music\\tune.wav", testsupport::makePcmWave(60 * 1024, 35)},
        {"repeats.bin", testsupport::makeLongRange(200 * 1024, 36)},
    };

    struct Case {
        const char* label;
        archive::PackMethod method;
        bool solid;
        const char* password;
    };
    const Case cases[] = {
        {"auto", archive::PackMethod::Automatic, false, ""},
        {"lz", archive::PackMethod::Lz, false, ""},
        {"audio", archive::PackMethod::Audio, false, ""},
        {"store", archive::PackMethod::Store, false, ""},
        {"solid", archive::PackMethod::Automatic, true, ""},
        {"solid lz", archive::PackMethod::Lz, true, ""},
        {"password", archive::PackMethod::Automatic, false, "Open Sesame 2"},
        {"solid password", archive::PackMethod::Audio, true, "Open Sesame 2"},
    };
    int caseNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path archivePath = dir / ("case" + std::to_string(caseNumber) + ".rar");
        const fs::path outDir = dir / ("out" + std::to_string(caseNumber));
        ++caseNumber;

        std::FILE* out = std::fopen(archivePath.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        archive::ArchiveWriter writer;
        archive::ArchiveOptions options;
        options.solid = c.solid;
        options.password = c.password;
        archive::EntryOptions entryOptions;
        entryOptions.method = c.method;
        std::string error;
        bool ok = writer.begin(out, options, error);
        for (const Entry& e : entries)
            ok = ok && writer.addEntry("data\\" + e.name, e.data.data(), e.data.size(), entryOptions, nullptr, error);
        ok = ok && writer.finish(error);
        std::fclose(out);
        ASSERT_TRUE(ok) << error;

        std::vector<std::string> argv = {"unar", "-q", "-o", outDir.string()};
        if (c.password[0]) argv.insert(argv.end(), {"-p", c.password});
        argv.push_back(archivePath.string());
        const testsupport::ProgramRun unar = testsupport::runProgram(argv);
        EXPECT_EQ(unar.status, 0) << unar.out << unar.err;
        for (const Entry& e : entries) {
            std::string relative = "data/" + e.name;
            for (char& ch : relative)
                if (ch == '\\') ch = '/';
            EXPECT_TRUE(testsupport::readFileBytes((outDir / relative).string()) == e.data) << relative;
        }
    }
}

}  // namespace
