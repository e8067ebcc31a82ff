// The man pages are written by hand: every long option a program's --help
// lists (subcommands' included) must appear in its page, so a new option
// cannot be left out of it.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

// Collects each distinct long option in a help text, sorted and once each. An option counts only
// at the very start of the text or after a space or a comma, and needs at least two characters
// after the dashes, so "--x" is not taken; "  -f, --frames DIR" gives "--frames".
std::set<std::string> longOptions(const std::string& help) {
    std::set<std::string> options;
    const std::regex option("(^|[ ,])(--[a-z][a-z0-9-]+)");
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        options.insert((*it)[2]);
    return options;
}

TEST(ManPages, EveryOptionOfHelpIsInThePage) {
    const struct {
        const char* page;
        // One help run per argv; a page lists the argv of every help it must cover.
        std::vector<std::vector<std::string>> helps;
    } programs[] = {
        {"glimmerwake", {{std::string(testsupport::kShowProgram), "--help"}}},
        {"glimmerwake-mesh", {{std::string(testsupport::kMeshToolProgram), "--help"}}},
        {"glimmerwake-archive",
         {{std::string(testsupport::kArchiveToolProgram), "list", "--help"},
          {std::string(testsupport::kArchiveToolProgram), "extract", "--help"},
          {std::string(testsupport::kArchiveToolProgram), "create", "--help"}}},
    };
    for (const auto& program : programs) {
        SCOPED_TRACE(program.page);
        const std::string page =
            testsupport::readFileText(std::string(GW_SOURCE_DIR) + "/man/" + program.page + ".1.md");
        // Stops on an empty page, so one failure is reported instead of one per option.
        ASSERT_FALSE(page.empty());
        for (const std::vector<std::string>& argv : program.helps) {
            const testsupport::ProgramRun help = testsupport::runProgram(argv);
            ASSERT_EQ(help.status, 0) << argv[0] << help.err;
            for (const std::string& option : longOptions(help.out)) {
                // These two are skipped, so a page need not list them.
                if (option == "--help" || option == "--version") continue;
                // The option must be in Markdown bold, as **--frames**; a mention in plain text
                // does not count.
                EXPECT_NE(page.find("**" + option + "**"), std::string::npos)
                    << option << " is missing from man/" << program.page << ".1.md";
            }
        }
    }
}

}  // namespace
