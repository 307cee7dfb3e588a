/*
 * Decides from the command line whether a run follows and, if so, of which kind. dispatchSwitches
 * has to come first: it compares arguments whole and by case, writes the screen, date or version
 * asked for, and refuses what fits no known form. After it returns RunGoesOn, runRequest reads the
 * same arguments again and picks out the options and the directory without checking them. Nothing
 * is kept between the two calls, so a change to where "--json" or the directory may stand has to
 * be made in both.
 */
#include "app/switches.h"

#include <cstring>
#include <string>

#include "app/console_text.h"
#include "clock/date_time.h"
#include "watchlist/base_directory.h"

namespace fenmar {

namespace {

struct Switch {
    const char* text;
    HelpScreen screen;
};
// The switches that show a screen, in the order they are compared.
const Switch Switches[] = {
    {"-?", HelpScreen::Usage}, {"/?", HelpScreen::Usage},         {"-help", HelpScreen::Help},
    {"/h", HelpScreen::Help},  {"/H", HelpScreen::Help},          {"-history", HelpScreen::History},
    {"--help", HelpScreen::Help},
};

// A directory argument that starts with "-" and names no directory: a
// switch mistyped or one the program does not have. A directory of that
// name, as the base directory would be made from it, stays a directory.
bool isMistypedSwitch(const char* argument, NameEncoding encoding, Platform& platform) {
    // An empty argument has only its terminating null here, so it passes as a directory.
    if (argument[0] != '-') return false;
    std::string directory;
    // The lookup uses the form the run would use, so "-feeds/" is tested as the directory -feeds.
    // Where that form is refused, as for "-", the argument itself is looked up, and an existing
    // directory is left for the run to refuse.
    if (checkDirectoryArgument(argument, platform.separator(), directory) != DirectoryArgResult::ArgAccepted) {
        directory = argument;
    }
    return !platform.isDirectory(directory.c_str(), encoding);
}

// Taking the array by reference lets N be deduced, so the loop knows its end without a count or a
// terminator.
template <std::size_t N>
void writeTexts(const char* const (&texts)[N], std::ostream& out) {
    for (const char* text : texts) out << text;
}

}  // namespace

void printScreen(HelpScreen screen, std::ostream& out) {
    out << Banner;
    switch (screen) {
        case HelpScreen::BannerOnly:
            break;
        case HelpScreen::Usage:
            writeTexts(UsageTexts, out);
            break;
        case HelpScreen::Help:
            writeTexts(HelpTexts, out);
            break;
        case HelpScreen::History:
            writeTexts(HistoryTexts, out);
            break;
    }
}

RunRequest runRequest(int argc, const char* const* argv) {
    RunRequest request;
    if (argc >= 2 && std::strcmp(argv[1], DryRunOption) == 0) {
        request.dryRun = true;
        int next = 2;
        if (argc > next && std::strcmp(argv[next], JsonOption) == 0) {
            request.json = true;
            ++next;
        }
        if (argc > next) {
            request.directory = argv[next];
            request.directoryIndex = next;
        }
    } else if (argc == 2) {
        // Any other lone argument becomes the directory, "--DRY-RUN" included.
        request.directory = argv[1];
        request.directoryIndex = 1;
    }
    return request;
}

SwitchResult dispatchSwitches(int argc, const char* const* argv, Platform& platform, std::ostream& out,
                              const NameEncoding* encodings) {
    // "--dry-run", then "--json" or not, then a directory or not.
    bool dryRun = argc >= 2 && std::strcmp(argv[1], DryRunOption) == 0;
    bool json = dryRun && argc >= 3 && std::strcmp(argv[2], JsonOption) == 0;
    // Also the index of the directory, if there is one: 2 after "--dry-run", 3 after "--dry-run
    // --json".
    int dryRunArguments = 2 + (json ? 1 : 0);
    bool dryRunWithDirectory = dryRun && argc == dryRunArguments + 1;
    if (argc > 2 && !(dryRun && argc <= dryRunArguments + 1)) {
        printScreen(HelpScreen::Usage, out);
        return SwitchResult::UsageError;
    }
    const char* directory = nullptr;
    if (dryRunWithDirectory) {
        directory = argv[dryRunArguments];
        // "--json" after the directory, or twice, is no dry run's.
        if (std::strcmp(directory, JsonOption) == 0) {
            printScreen(HelpScreen::Usage, out);
            return SwitchResult::UsageError;
        }
    } else if (argc == 2) {
        const char* argument = argv[1];
        for (const Switch& known : Switches) {
            if (std::strcmp(argument, known.text) == 0) {
                printScreen(known.screen, out);
                return SwitchResult::ScreenShown;
            }
        }
        if (std::strcmp(argument, "-getdate") == 0) {
            out << takeDateAndTime(platform).date << '\n';
            out.flush();
            return SwitchResult::ScreenShown;
        }
        if (std::strcmp(argument, "--version") == 0) {
            out << VersionLine;
            out.flush();
            return SwitchResult::ScreenShown;
        }
        if (std::strcmp(argument, JsonOption) == 0) {
            printScreen(HelpScreen::Usage, out);
            return SwitchResult::UsageError;
        }
        // A lone "--dry-run" leaves directory null; otherwise the check below would take it for a
        // mistyped switch.
        if (std::strcmp(argument, DryRunOption) != 0) directory = argument;
    }
    if (directory != nullptr &&
        isMistypedSwitch(directory, argumentEncoding(encodings, dryRunWithDirectory ? dryRunArguments : 1), platform)) {
        printScreen(HelpScreen::Usage, out);
        return SwitchResult::UsageError;
    }
    // JSON Lines, and nothing else, on the console.
    if (!json) printScreen(HelpScreen::BannerOnly, out);
    return SwitchResult::RunGoesOn;
}

}  // namespace fenmar
