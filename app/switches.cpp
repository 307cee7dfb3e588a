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
    if (argument[0] != '-') return false;
    std::string directory;
    if (checkDirectoryArgument(argument, platform.separator(), directory) != DirectoryArgResult::ArgAccepted) {
        directory = argument;
    }
    return !platform.isDirectory(directory.c_str(), encoding);
}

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
        if (argc == 3) {
            request.directory = argv[2];
            request.directoryIndex = 2;
        }
    } else if (argc == 2) {
        request.directory = argv[1];
        request.directoryIndex = 1;
    }
    return request;
}

SwitchResult dispatchSwitches(int argc, const char* const* argv, Platform& platform, std::ostream& out,
                              const NameEncoding* encodings) {
    bool dryRunWithDirectory = argc == 3 && std::strcmp(argv[1], DryRunOption) == 0;
    if (argc > 2 && !dryRunWithDirectory) {
        printScreen(HelpScreen::Usage, out);
        return SwitchResult::UsageError;
    }
    const char* directory = nullptr;
    if (dryRunWithDirectory) {
        directory = argv[2];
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
        if (std::strcmp(argument, DryRunOption) != 0) directory = argument;
    }
    if (directory != nullptr &&
        isMistypedSwitch(directory, argumentEncoding(encodings, dryRunWithDirectory ? 2 : 1), platform)) {
        printScreen(HelpScreen::Usage, out);
        return SwitchResult::UsageError;
    }
    printScreen(HelpScreen::BannerOnly, out);
    return SwitchResult::RunGoesOn;
}

}  // namespace fenmar
