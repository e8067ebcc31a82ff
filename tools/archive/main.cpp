// glimmerwake-archive: the archive tool's entry.
#include <cstdio>

#include "tools/archive/commands.h"
#include "version/version.h"

int main(int argc, char** argv) {
    CLI::App app{"glimmerwake-archive: list, print, test, extract and create archives in the show's format"};
    // Exactly one command is required per run.
    app.require_subcommand(1);
    app.set_version_flag("--version", version::versionLine("glimmerwake-archive"));
    // Each registered command's callback gets exitStatus by reference and sets it, so it is 0 only
    // if no command set otherwise.
    int exitStatus = 0;
    archivetool::registerListCommand(app, exitStatus);
    archivetool::registerCatCommand(app, exitStatus);
    archivetool::registerTestCommand(app, exitStatus);
    archivetool::registerExtractCommands(app, exitStatus);
    archivetool::registerCreateCommand(app, exitStatus);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, version or parse error and returns its code. Any nonzero code
        // becomes 2, keeping usage errors apart from the commands' status 1.
        int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }
    return exitStatus;
}
