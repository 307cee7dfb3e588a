#include "app/switches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_support.h"
#include "tests/support/flush_recorder.h"

namespace fenmar {
namespace {

const std::string UsageText =
    "Usage: fenmar [/? | /h | -help | -history | -getdate | <filespath>]\n\n"
    "  /?\t\tDisplay program usage.\n"
    "  /h or -help\tShow program description and help make configuration file.\n"
    "  -history\tShow Changelog.\n"
    "  -getdate\tReturn today's date in mm-dd-yyyy.\n\n"
    "  <filespath>\tPath to monitored files' location.\n"
    "\t\tEx:\t fenmar d:\\logs\\\n"
    "\t\t\t fenmar \\\\myserver\\sharename\\\n"
    "\t\t*Note: Path changing is supported. See Configuration\n"
    "\t\t       section in Help.\n\n";

const std::string HelpText =
    "Description:\nFenmar monitors the existence and size changes of files or filenames with\n"
    "embedded date strings. A report file (fmreport.txt) is generated upon each\nsuccessful run.\n\n"
    "Configuration:\nThe fenmar.cfg file tells the program what files to monitor. Create this\n"
    "configuration file in the same location as the main program file (Fenmar.exe). \n"
    "A file specification line starts with the filename. A filename specification \n"
    "may, optionally, contain up to one (1) '#' symbol to represent the current \n"
    "day's date string (mm-dd-yyyy). A path-change line specifies the path to be \n"
    "applied to subsequent file specification lines. To remove a path-change \n"
    "or a file from being monitored simply delete its entire line entry in the \nfenmar.cfg file. The following "
    "lines are sample entries in a "
    "Fenmar \nconfiguration file.\n\n"
    "\t;Comment lines start with a leading semicolon character.\n"
    "\t;The following specifies a static filename.\n"
    "\tfileABCD.dat\n\n"
    "\t;A path change applies to file specification lines after it, until\n"
    "\t;another path change entry is encountered.\n"
    "\tPATH=\"\\\\myserver\\folder\\sharename\"\n\n"
    "\t;The following are filename templates.\n"
    "\tsomefile_#.zip\n"
    "\tMRV_#-memos.txt\n\n";

const std::string HistoryRule = "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=";
const std::string HistoryTitle = "-" + std::string(20, ' ') + "History" + std::string(20, ' ') + "-";

const std::string HistoryText =
    HistoryRule + "\n" + HistoryTitle + "\n" + HistoryRule + "\n\n" +
    "v1.0\n\n"
    "+ Added -getdate switch for convenience.\n"
    "+ Report file is more email friendly.\n\n"
    "v1.0b\n\n"
    "+ Comment lines (denoted by leading \";\" character) allowed in the config file.\n"
    "+ Specifying the monitored directory at the commandline is now optional.\n"
    "+ Path change allowed in config file. At program runtime, the\n"
    "  monitored directory defaults to the directory where the program is\n"
    "  located or to the path passed in from the commandline. A path change\n"
    "  affects subsequent file specification entries on the list until a new\n"
    "  path specification entry is found.\n\n"
    "v0.96\n\n"
    "+ Improvement in files existence tracking.\n"
    "+ Return codes {0=no monitored files missing; 1=monitored file(s) missing;\n"
    "  2=path too long or too short; 3=cannot create temp files;\n"
    "  4=configurationfile not found; 5=not able to update config file;\n"
    "  6=not able to update report file}\n\n"
    "v0.83\n\n"
    "+ Monitored directory can be passed in as a required parameter.\n"
    "+ Program can be ran multiple times in the same day.\n\n";

std::string screen(HelpScreen which) { return testing::screenText(which); }

std::string banner() { return testing::bannerText(); }

TEST(PrintScreenTest, BannerIsOneLineBetweenABreakAndAnEmptyLine) {
    std::string text = banner();
    ASSERT_GE(text.size(), 15u);
    EXPECT_EQ(text.rfind("\nFenmar v1.0", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_LE(text.size(), 80u);
}

TEST(PrintScreenTest, ScreensFollowTheBannerByteForByte) {
    ASSERT_EQ(HistoryRule.size(), 49u);
    ASSERT_EQ(HistoryTitle.size(), 49u);
    EXPECT_EQ(screen(HelpScreen::Usage), banner() + UsageText);
    EXPECT_EQ(screen(HelpScreen::Help), banner() + HelpText);
    EXPECT_EQ(screen(HelpScreen::History), banner() + HistoryText);
}

struct Outcome {
    bool goesOn;
    std::string output;
    std::vector<std::string> calls;
};

Outcome dispatch(const std::vector<const char*>& arguments) {
    FakePlatform platform;
    platform.setTime(2008, 6, 15, 23, 30, 0, 0, 60);  // local time is already the 16th
    std::vector<const char*> argv{"/opt/fenmar/fenmar"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::ostringstream out;
    bool goesOn = dispatchSwitches(static_cast<int>(argv.size()), argv.data(), platform, out);
    return {goesOn, out.str(), platform.calls};
}

TEST(DispatchSwitchesTest, SevenSwitchesMatchedWholeAndCaseSensitively) {
    struct Case {
        const char* argument;
        bool goesOn;
        std::string output;
    };
    const Case cases[] = {
        {"-?", false, banner() + UsageText},
        {"/?", false, banner() + UsageText},
        {"-help", false, banner() + HelpText},
        {"/h", false, banner() + HelpText},
        {"/H", false, banner() + HelpText},
        {"-history", false, banner() + HistoryText},
        {"-getdate", false, "06-16-2008\n"},
        // No switches: the banner, then the run with them as the directory.
        {"-H", true, banner()},
        {"-HELP", true, banner()},
        {"-helpme", true, banner()},
        {"-Getdate", true, banner()},
        {"-getdate ", true, banner()},
        {"?", true, banner()},
        {"/", true, banner()},
        {"", true, banner()},
        {"D:\\feeds\\", true, banner()},
    };
    for (const Case& c : cases) {
        Outcome outcome = dispatch({c.argument});
        EXPECT_EQ(outcome.goesOn, c.goesOn) << '"' << c.argument << '"';
        EXPECT_EQ(outcome.output, c.output) << '"' << c.argument << '"';
        EXPECT_TRUE(outcome.calls.empty()) << '"' << c.argument << '"';
    }
}

TEST(DispatchSwitchesTest, NoArgumentShowsTheBannerAndGoesOn) {
    Outcome outcome = dispatch({});
    EXPECT_TRUE(outcome.goesOn);
    EXPECT_EQ(outcome.output, banner());
}

TEST(DispatchSwitchesTest, TwoOrMoreArgumentsShowTheUsageWhateverTheyAre) {
    const std::vector<std::vector<const char*>> commandLines = {
        {"-getdate", "x"}, {"-history", "-help"}, {"D:\\a\\", "D:\\b\\"}, {"", ""}, {"a", "b", "c"}};
    for (const auto& arguments : commandLines) {
        Outcome outcome = dispatch(arguments);
        EXPECT_FALSE(outcome.goesOn) << arguments[0];
        EXPECT_EQ(outcome.output, banner() + UsageText) << arguments[0];
        EXPECT_TRUE(outcome.calls.empty());
    }
}

TEST(DispatchSwitchesTest, DateIsFlushedAtOnceWithoutBanner) {
    FakePlatform platform;
    platform.setTime(2008, 6, 15, 9, 5, 12);
    FlushRecorder recorder;
    std::ostream out(&recorder);
    const char* argv[] = {"fenmar", "-getdate"};
    EXPECT_FALSE(dispatchSwitches(2, argv, platform, out));
    EXPECT_EQ(recorder.flushes, std::vector<std::string>{"06-15-2008\n"});
}

// A screen ends the whole program with 0 before any file is opened, even
// without a watch list.
TEST(DispatchSwitchesTest, RunEndingSwitchesTouchNoFile) {
    const std::vector<std::vector<const char*>> commandLines = {
        {"-?"}, {"/?"}, {"-help"}, {"/h"}, {"/H"}, {"-history"}, {"-getdate"}, {"-getdate", "D:\\feeds\\"}};
    for (const auto& arguments : commandLines) {
        FakePlatform platform;
        platform.files["fenmar.tmp"] = "stale";
        std::vector<const char*> argv{"/opt/fenmar/fenmar"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::ostringstream out;
        EXPECT_EQ(runFenmar(static_cast<int>(argv.size()), argv.data(), platform, out), ExitCode::NoFilesMissing)
            << arguments[0];
        EXPECT_TRUE(platform.calls.empty()) << arguments[0];
        EXPECT_EQ(platform.files.size(), 1u);
        EXPECT_EQ(out.str().find("current date is"), std::string::npos);
    }
}

// The GNU forms: "--help" and "--version" alone end the program, "--dry-run"
// alone or with one directory goes on; other spellings are directories and
// other counts show the usage as before.
TEST(DispatchSwitchesTest, LongFormsOnlyAsWrittenAndOnlyInTheirCounts) {
    struct Case {
        std::vector<const char*> arguments;
        bool goesOn;
        std::string output;
    };
    const Case cases[] = {
        {{"--help"}, false, banner() + HelpText},
        {{"--version"}, false, "fenmar 1.0\n"},
        {{"--dry-run"}, true, banner()},
        {{"--dry-run", "D:\\feeds\\"}, true, banner()},
        {{"--dry-run", ""}, true, banner()},
        {{"--HELP"}, true, banner()},
        {{"--Version"}, true, banner()},
        {{"-version"}, true, banner()},
        {{"--DRY-RUN"}, true, banner()},
        {{"--dry-run="}, true, banner()},
        {{"--help", "x"}, false, banner() + UsageText},
        {{"--version", "x"}, false, banner() + UsageText},
        {{"D:\\feeds\\", "--dry-run"}, false, banner() + UsageText},
        {{"--DRY-RUN", "x"}, false, banner() + UsageText},
        {{"--dry-run", "a", "b"}, false, banner() + UsageText},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments) shown += std::string("\"") + argument + "\" ";
        Outcome outcome = dispatch(c.arguments);
        EXPECT_EQ(outcome.goesOn, c.goesOn) << shown;
        EXPECT_EQ(outcome.output, c.output) << shown;
        EXPECT_TRUE(outcome.calls.empty()) << shown;
    }
}

TEST(DispatchSwitchesTest, VersionIsTheBannersAndFlushedAtOnce) {
    FakePlatform platform;
    FlushRecorder recorder;
    std::ostream out(&recorder);
    const char* argv[] = {"fenmar", "--version"};
    EXPECT_FALSE(dispatchSwitches(2, argv, platform, out));
    EXPECT_EQ(recorder.flushes, std::vector<std::string>{"fenmar 1.0\n"});
    EXPECT_EQ(banner().rfind("\nFenmar v1.0 ", 0), 0u);
}

TEST(RunRequestTest, DryRunAndTheDirectoryArgument) {
    struct Case {
        std::vector<const char*> arguments;
        bool dryRun;
        const char* directory;
    };
    const Case cases[] = {
        {{}, false, nullptr},
        {{"/srv/feeds"}, false, "/srv/feeds"},
        {{"--DRY-RUN"}, false, "--DRY-RUN"},
        {{"--dry-run"}, true, nullptr},
        {{"--dry-run", "/srv/feeds"}, true, "/srv/feeds"},
        {{"--dry-run", "--dry-run"}, true, "--dry-run"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"/opt/fenmar/fenmar"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        RunRequest request = runRequest(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(request.dryRun, c.dryRun) << argv.size();
        EXPECT_STREQ(request.directory, c.directory) << argv.size();
    }
}

// Through the whole program: "--help" and "--version" end with 0 before any
// file is opened.
TEST(DispatchSwitchesTest, HelpAndVersionTouchNoFile) {
    for (const char* argument : {"--help", "--version"}) {
        FakePlatform platform;
        const char* argv[] = {"/opt/fenmar/fenmar", argument};
        std::ostringstream out;
        EXPECT_EQ(runFenmar(2, argv, platform, out), ExitCode::NoFilesMissing) << argument;
        EXPECT_TRUE(platform.calls.empty()) << argument;
    }
}

}  // namespace
}  // namespace fenmar
