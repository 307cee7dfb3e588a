// The command-line switches, the banner and the help screens.
#ifndef FENMAR_APP_SWITCHES_H
#define FENMAR_APP_SWITCHES_H

#include <ostream>

#include "platform/platform.h"

namespace fenmar {

enum class HelpScreen {
    BannerOnly,
    Usage,
    Help,
    History,
};

// The one argument that asks for a dry run, alone or followed by a directory.
constexpr const char* DryRunOption = "--dry-run";

// Writes the banner and then the chosen screen.
void printScreen(HelpScreen screen, std::ostream& out);

// Looks at the command line before anything else happens. Answers true
// when the run goes on (no argument, one that is no switch, or "--dry-run"
// alone or with one directory), false when a screen, the date or the
// version has been shown and the program is to end. "--help" is "-help";
// "--version" prints "fenmar 1.0" alone.
bool dispatchSwitches(int argc, const char* const* argv, Platform& platform, std::ostream& out);

// What a command line that dispatchSwitches lets go on asks for: a run or
// a dry run, and the directory argument, null when there is none.
struct RunRequest {
    bool dryRun = false;
    const char* directory = nullptr;
};
RunRequest runRequest(int argc, const char* const* argv);

}  // namespace fenmar

#endif
