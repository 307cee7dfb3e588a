#include "app/switches.h"

#include <cstring>

#include "clock/date_time.h"

#ifndef FENMAR_VERSION
#error "FENMAR_VERSION is set from the project's version in CMakeLists.txt"
#endif

namespace fenmar {

namespace {

const char* const Banner = "\nFenmar v" FENMAR_VERSION " - by the Fenmar developers\n\n";
const char* const VersionLine = "fenmar " FENMAR_VERSION "\n";

const char* const UsageTexts[] = {
    "Usage: fenmar [/? | /h | -help | -history | -getdate | <filespath>]\n\n",
    "  /?\t\tDisplay program usage.\n",
    "  /h or -help\tShow program description and help make configuration file.\n",
    "  -history\tShow Changelog.\n",
    "  -getdate\tReturn today's date in mm-dd-yyyy.\n\n",
    "  <filespath>\tPath to monitored files' location.\n",
    "\t\tEx:\t fenmar d:\\logs\\\n",
    "\t\t\t fenmar \\\\myserver\\sharename\\\n",
    "\t\t*Note: Path changing is supported. See Configuration\n",
    "\t\t       section in Help.\n\n",
};

const char* const HelpTexts[] = {
    "Description:\nFenmar monitors the existence and size changes of files or filenames with\n",
    "embedded date strings. A report file (fmreport.txt) is generated upon each\nsuccessful run.\n\n",
    "Configuration:\nThe fenmar.cfg file tells the program what files to monitor. Create this\n",
    "configuration file in the same location as the main program file (Fenmar.exe). \n",
    "A file specification line starts with the filename. A filename specification \n",
    "may, optionally, contain up to one (1) '#' symbol to represent the current \n",
    "day's date string (mm-dd-yyyy). A path-change line specifies the path to be \n",
    "applied to subsequent file specification lines. To remove a path-change \n",
    "or a file from being monitored simply delete its entire line entry in the \nfenmar.cfg file. The following lines are sample entries in a ",
    "Fenmar \nconfiguration file.\n\n",
    "\t;Comment lines start with a leading semicolon character.\n",
    "\t;The following specifies a static filename.\n",
    "\tfileABCD.dat\n\n",
    "\t;A path change applies to file specification lines after it, until\n",
    "\t;another path change entry is encountered.\n",
    "\tPATH=\"\\\\myserver\\folder\\sharename\"\n\n",
    "\t;The following are filename templates.\n",
    "\tsomefile_#.zip\n",
    "\tMRV_#-memos.txt\n\n",
};

const char* const HistoryTexts[] = {
    "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\n",
    "-                    History                    -\n",
    "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\n\n",
    "v1.0\n\n",
    "+ Added -getdate switch for convenience.\n",
    "+ Report file is more email friendly.\n\n",
    "v1.0b\n\n",
    "+ Comment lines (denoted by leading \";\" character) allowed in the config file.\n",
    "+ Specifying the monitored directory at the commandline is now optional.\n",
    "+ Path change allowed in config file. At program runtime, the\n",
    "  monitored directory defaults to the directory where the program is\n",
    "  located or to the path passed in from the commandline. A path change\n",
    "  affects subsequent file specification entries on the list until a new\n",
    "  path specification entry is found.\n\n",
    "v0.96\n\n",
    "+ Improvement in files existence tracking.\n",
    "+ Return codes {0=no monitored files missing; 1=monitored file(s) missing;\n",
    "  2=path too long or too short; 3=cannot create temp files;\n",
    "  4=configurationfile not found; 5=not able to update config file;\n",
    "  6=not able to update report file}\n\n",
    "v0.83\n\n",
    "+ Monitored directory can be passed in as a required parameter.\n",
    "+ Program can be ran multiple times in the same day.\n\n",
};

template <std::size_t N>
void writeTexts(const char* const (&texts)[N], std::ostream& out) {
    for (const char* text : texts) out << text;
}

}  // namespace

void printScreen(HelpScreen screen, std::ostream& out) {
    out << Banner;
    switch (screen) {
        case BannerOnly:
            break;
        case Usage:
            writeTexts(UsageTexts, out);
            break;
        case Help:
            writeTexts(HelpTexts, out);
            break;
        case History:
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
        printScreen(BannerOnly, out);
        return true;
    }
    if (argc > 2) {
        printScreen(Usage, out);
        return false;
    }
    struct Switch {
        const char* text;
        HelpScreen screen;
    };
    static const Switch Switches[] = {
        {"-?", Usage}, {"/?", Usage}, {"-help", Help}, {"/h", Help}, {"/H", Help}, {"-history", History},
        {"--help", Help},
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
    printScreen(BannerOnly, out);
    return true;
}

}  // namespace fenmar
