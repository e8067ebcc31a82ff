// The up-front checks over a table of archives and scripts a user can point
// the show at: each refusal names the file and the cause in one line, and a
// damaged archive that still opens is let through (it plays with warnings).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "app/preflight.h"
#include "tests/support/test_files.h"

namespace {

struct Case {
    const char* title;
    std::string path;      // relative paths are made inside the test's temp folder
    std::string contents;  // written to path unless it is absolute; "<dir>" makes a folder, "<fifo>" a FIFO
    bool ok;
    const char* says;  // a fragment of the one-line error
};

std::string prepare(const testsupport::TempFolder& temp, const Case& c) {
    if (!c.path.empty() && c.path[0] == '/') return c.path;
    const std::string path = temp.file(c.path);
    if (c.contents == "<dir>") {
        ::mkdir(path.c_str(), 0755);
    } else if (c.contents == "<fifo>") {
        ::mkfifo(path.c_str(), 0644);
    } else if (c.contents != "<none>") {
        testsupport::writeFileText(path, c.contents);
    }
    return path;
}

void expectOneLine(const std::string& error, const char* says) {
    EXPECT_NE(error.find(says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << "control characters reach the terminal: " << error;
    EXPECT_NE(error.find("; "), std::string::npos) << "what is wrong, then what to do: " << error;
}

TEST(Preflight, Archives) {
    const std::string rar = std::string(GW_SOURCE_DIR) + "/tests/data/rar/";
    const Case cases[] = {
        {"missing", "data.dat", "<none>", false, "no archive at"},
        {"directory", "data.dat", "<dir>", false, "is a directory, not an archive"},
        {"fifo", "data.dat", "<fifo>", false, "is not a regular file"},
        {"empty", "data.dat", "", false, "is empty"},
        {"text", "data.dat", "hello, world\n", false, "is not an archive"},
        {"short", "data.dat", "Rar!", false, "is not an archive"},
        {"old format", "data.dat", std::string("RE~^") + std::string(40, '\0'), false, "older 1.x format"},
        {"real archive", rar + "rar20-password-stored.rar", "", true, ""},
        {"opens but damaged", testsupport::badInputPath("flip-packed-size-drops-entries.rar"), "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const testsupport::TempFolder temp;
        std::string error;
        EXPECT_EQ(app::checkShowArchive(prepare(temp, c), error), c.ok);
        if (!c.ok) expectOneLine(error, c.says);
    }
}

TEST(Preflight, Scripts) {
    const Case cases[] = {
        {"missing", "show.dat", "<none>", false, "no timeline script at"},
        {"directory", "show.dat", "<dir>", false, "is a directory, not a timeline script"},
        {"device", "/dev/zero", "", false, "is not a regular file"},
        {"empty", "show.dat", "", false, "is empty"},
        {"blank", "show.dat", " \n\t\n", false, "is empty"},
        {"garbage", "show.dat", "GIF89a\x01\x02", false, "starts with 'GIF89a\\x01\\x02', not INI_01"},
        // Read past, as the show reads it.
        {"byte-order mark", testsupport::badInputPath("script-utf8-bom.dat"), "", true, ""},
        {"byte-order mark, then no INI_01", "show.dat", "\xEF\xBB\xBFINI_02\nEND_01\n", false, "starts with 'INI_02'"},
        {"escape sequences", testsupport::badInputPath("script-escape-sequence.dat"), "", false, "\\x1b]0;pwned"},
        {"blanks, then no INI_01", "show.dat", std::string(5000, ' ') + "INI_02", false, "starts with 'INI_02'"},
        {"fifo is not read", "show.dat", "<fifo>", true, ""},
        {"script", "show.dat", "\n  INI_01\nEND_01\n", true, ""},
        {"script without END_01", "show.dat", "INI_01 MUSIC x.mp3", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const testsupport::TempFolder temp;
        std::string error;
        EXPECT_EQ(app::checkShowScript(prepare(temp, c), error), c.ok);
        if (!c.ok) expectOneLine(error, c.says);
    }
}

TEST(Preflight, TheArchiveIsCheckedFirst) {
    const testsupport::TempFolder temp;
    std::string error;
    EXPECT_FALSE(app::preflightShow(temp.file("data.dat"), temp.file("none.dat"), error));
    EXPECT_NE(error.find("no archive"), std::string::npos) << error;
}

}  // namespace
