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

// The one argument that asks for a dry run, alone or followed by a
// directory; "--json" right after it asks for its output as JSON Lines.
constexpr const char* DryRunOption = "--dry-run";
constexpr const char* JsonOption = "--json";

// Writes the banner and then the chosen screen.
void printScreen(HelpScreen screen, std::ostream& out);

// What the command line comes to, once the switches are looked at.
enum class SwitchResult {
    RunGoesOn,    // the banner is shown; a run or a dry run follows
    ScreenShown,  // a screen, the date or the version was asked for and shown: exit code 0
    UsageError,   // the command line asks for nothing the program does: the usage screen, exit code 2
};

// Looks at the command line before anything else happens. The run goes on
// with no argument, one that is no switch, or "--dry-run" (and "--json")
// alone or with one directory; the banner is shown, but before JSON. "--help" is "-help"; "--version" prints "fenmar 1.0"
// alone. Two or more arguments (but "--dry-run" and a directory) are a
// usage error, and so is "--json" anywhere else, and a directory argument
// that starts with "-" and names no directory: under a scheduler a mistyped switch or a path split
// at a blank must fail, not check nothing and report success.
// `encodings`, when not null, tells how each argument is read as a name
// (argumentEncoding).
SwitchResult dispatchSwitches(int argc, const char* const* argv, Platform& platform, std::ostream& out,
                              const NameEncoding* encodings = nullptr);

// How argument `index` is read as a name: `encodings` holds one for each
// argument, or is null where every argument is read in the code page.
inline NameEncoding argumentEncoding(const NameEncoding* encodings, int index) {
    return encodings == nullptr ? NameEncoding::CodePage : encodings[index];
}

// What a command line that dispatchSwitches lets go on asks for: a run or
// a dry run, and the directory argument, null when there is none, with its
// place on the command line.
struct RunRequest {
    bool dryRun = false;
    bool json = false;  // the dry run's output as JSON Lines
    const char* directory = nullptr;
    int directoryIndex = 0;
};
RunRequest runRequest(int argc, const char* const* argv);

}  // namespace fenmar

#endif
