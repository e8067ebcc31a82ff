// The bash completion the build makes for each program, driven as bash drives
// it: COMP_WORDS and COMP_CWORD set, then the function `complete -p` names is
// called, in a bash child. Every option and subcommand --help lists must be
// offered, and option values and file names only of the right kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.h"
#include "tests/support/test_files.h"

namespace {

const std::string kBin = GW_BINARY_DIR;

struct Program {
    const char* name;
    std::string path;
};
const Program kPrograms[] = {
    {"glimmerwake", std::string(testsupport::kShowProgram)},
    {"glimmerwake-archive", std::string(testsupport::kArchiveToolProgram)},
    {"glimmerwake-mesh", std::string(testsupport::kMeshToolProgram)},
};

// What the completion offers for `words`, the last being the word under the
// cursor, run in `folder` (file names are offered relative to it).
std::set<std::string> complete(const std::vector<std::string>& words, const std::string& folder = "") {
    // The driver sources the completion script passed as $1, then shifts so the remaining
    // arguments are the words. It sets COMP_CWORD to the last word, reads the -F function name out
    // of `complete -p`, and exits 3 if no spec is registered. It calls that function with the
    // command, current and previous words and prints COMPREPLY one per line. For {"glimmerwake",
    // "--fps", ""} the current word is "" and the previous one is "--fps".
    const char* driver = R"(source "$1"; shift
COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
spec=$(complete -p -- "$1") || exit 3
function=${spec##*-F }; function=${function%% *}
"$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}")";
    // The "bash" after the script text becomes $0, so the completion script's path is $1 and the
    // words follow it.
    std::vector<std::string> argv = {"bash", "--norc", "--noprofile", "-c", driver, "bash",
                                     kBin + "/completion/" + words[0]};
    argv.insert(argv.end(), words.begin(), words.end());
    // Running in `folder` makes file-name offers relative to it, as the cases below expect.
    const testsupport::ProgramRun run = testsupport::runProgram(argv, folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::set<std::string> offered;
    std::istringstream lines(run.out);
    // Empty lines are dropped: with an empty COMPREPLY, printf still prints one blank line, and
    // that must give an empty set.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) offered.insert(line);
    return offered;
}

// The names in one section of a --help ("Options:" with "-h,--help TYPE ...",
// "Subcommands:" with "list, l"), each entry's words before its description.
std::vector<std::string> helpEntries(const std::string& help, const std::string& section) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    bool inSection = false;
    for (std::string line; std::getline(lines, line);) {
        // A line without two leading spaces is a section header. It turns the section on only when
        // it matches exactly, so any other header ends the section.
        if (line.rfind("  ", 0) != 0) {
            inSection = line == section;
            continue;
        }
        // A third leading space marks a wrapped description line, not a new entry.
        if (!inSection || line[2] == ' ') continue;  // a description's second line
        // Names end at the first double space, before the description. "  -h,--help TYPE  ..."
        // gives "-h,--help TYPE", and the Options cut at the first space leaves "-h,--help", split
        // into "-h" and "--help". "  list, l  ..." gives "list" and, after the leading space is
        // trimmed, "l".
        std::string head = line.substr(2, line.find("  ", 2) - 2);
        if (section == "Options:") head = head.substr(0, head.find(' '));
        std::istringstream parts(head);
        for (std::string name; std::getline(parts, name, ',');)
            names.push_back(name.substr(name.find_first_not_of(' ')));
    }
    return names;
}

std::string help(const std::string& path, const std::string& subcommand = "") {
    std::vector<std::string> argv = {path};
    if (!subcommand.empty()) argv.push_back(subcommand);
    argv.push_back("--help");
    const testsupport::ProgramRun run = testsupport::runProgram(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

TEST(Completion, OffersEveryOptionAndSubcommandOfTheHelp) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const std::string top = help(program.path);
        std::vector<std::string> subcommands = {""};
        const std::vector<std::string> listed = helpEntries(top, "Subcommands:");
        if (!listed.empty()) {
            const std::set<std::string> offered = complete({program.name, ""});
            for (const std::string& name : listed) {
                EXPECT_TRUE(offered.count(name)) << "subcommand " << name << " is not offered";
                // One-letter aliases must be offered but are not checked again for their options;
                // only the longer names get their own --help pass.
                if (name.size() > 1) subcommands.push_back(name);
            }
        }
        for (const std::string& subcommand : subcommands) {
            SCOPED_TRACE(subcommand);
            const std::vector<std::string> options =
                helpEntries(subcommand.empty() ? top : help(program.path, subcommand), "Options:");
            ASSERT_FALSE(options.empty());
            std::vector<std::string> words = {program.name};
            if (!subcommand.empty()) words.push_back(subcommand);
            // A lone "-" under the cursor asks the completion for options.
            words.push_back("-");
            const std::set<std::string> offered = complete(words);
            for (const std::string& option : options)
                EXPECT_TRUE(offered.count(option)) << option << " is not offered";
        }
    }
}

TEST(Completion, OffersValuesAndFilesOfTheRightKind) {
    testsupport::TempFolder folder;
    // The names mix extensions, upper and lower case, and a space ("d e.rar"), so the cases show
    // which kinds each position accepts and that a spaced name comes back whole.
    for (const char* name : {"a.rar", "B.DAT", "c.txt", "d e.rar", "m.obj", "n.OBJ"})
        testsupport::writeFileText(folder.file(name), "");
    std::filesystem::create_directory(folder.file("sub"));
    using Words = std::vector<std::string>;
    const struct {
        Words words;
        std::set<std::string> expected;
    } cases[] = {
        {{"glimmerwake", "--show", ""}, {"original", "remix"}},
        {{"glimmerwake", "--quality", "=", "m"}, {"medium"}},  // --quality=m, as bash splits it
        {{"glimmerwake", "--video-codec", ""}, {"h264", "ffv1", "vp9", "prores"}},
        {{"glimmerwake", "--data-dir", ""}, {"sub"}},
        {{"glimmerwake", "--fps", ""}, {}},
        {{"glimmerwake", "--win"}, {"--windowed"}},
        {{"glimmerwake-archive", "c"}, {"c", "cat", "create"}},
        {{"glimmerwake-archive", "test", ""}, {"a.rar", "B.DAT", "d e.rar", "sub"}},
        {{"glimmerwake-archive", "x", "-o", "out", "a.rar", ""}, {"a.rar", "B.DAT", "d e.rar", "sub"}},
        {{"glimmerwake-archive", "create", "--method", ""}, {"store", "lz", "audio", "auto"}},
        {{"glimmerwake-archive", "nonsense", ""}, {}},
        {{"glimmerwake-mesh", ""}, {"m.obj", "n.OBJ", "sub"}},
        {{"glimmerwake-mesh", "--no-lights", "m.obj", "s"}, {"sub"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) shown += "'" + word + "' ";
        SCOPED_TRACE(shown);
        // The sets must be equal, so a name offered beyond the expected ones fails the case just
        // as a missing one does; an empty expected set means nothing may be offered.
        EXPECT_EQ(complete(c.words, folder.path()), c.expected);
    }
}

}  // namespace
