#include "app/switches.h"

#include <cstring>

#include "app/console_text.h"
#include "clock/date_time.h"

namespace fenmar {

namespace {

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
        if (argc == 3) request.directory = argv[2];
    } else if (argc == 2) {
        request.directory = argv[1];
    }
    return request;
}

bool dispatchSwitches(int argc, const char* const* argv, Platform& platform, std::ostream& out) {
    if (argc <= 1 || (argc == 3 && std::strcmp(argv[1], DryRunOption) == 0)) {
        printScreen(HelpScreen::BannerOnly, out);
        return true;
    }
    if (argc > 2) {
        printScreen(HelpScreen::Usage, out);
        return false;
    }
    struct Switch {
        const char* text;
        HelpScreen screen;
    };
    static const Switch Switches[] = {
        {"-?", HelpScreen::Usage},  {"/?", HelpScreen::Usage},        {"-help", HelpScreen::Help},
        {"/h", HelpScreen::Help},   {"/H", HelpScreen::Help},         {"-history", HelpScreen::History},
        {"--help", HelpScreen::Help},
    };
    const char* argument = argv[1];
    for (const Switch& known : Switches) {
        if (std::strcmp(argument, known.text) == 0) {
            printScreen(known.screen, out);
            return false;
        }
    }
    if (std::strcmp(argument, "-getdate") == 0) {
        out << takeDateAndTime(platform).date << '\n';
        out.flush();
        return false;
    }
    if (std::strcmp(argument, "--version") == 0) {
        out << VersionLine;
        out.flush();
        return false;
    }
    printScreen(HelpScreen::BannerOnly, out);
    return true;
}

}  // namespace fenmar
