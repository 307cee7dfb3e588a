// The command-line switches, the banner and the help screens.
#ifndef FENMAR_APP_SWITCHES_H
#define FENMAR_APP_SWITCHES_H

#include <ostream>

#include "platform/platform.h"

namespace fenmar {

enum HelpScreen {
    BannerOnly = 0,
    Usage = 1,
    Help = 2,
    History = 3,
};

// Writes the banner and then the chosen screen.
void printScreen(HelpScreen screen, std::ostream& out);

// Looks at the command line before anything else happens. Answers true
// when the run goes on (no argument, or one that is no switch), false when
// a screen or the date has been shown and the program is to end.
bool dispatchSwitches(int argc, const char* const* argv, Platform& platform, std::ostream& out);

}  // namespace fenmar

#endif
