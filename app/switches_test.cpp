/*
 * Checks which command lines end the program with a screen or a usage error and which let a run go
 * on, down to the exact bytes written. The helper dispatch builds the arguments and a fake
 * platform, calls dispatchSwitches and hands back the result, the output and the recorded calls,
 * which the tests compare with tables of expected rows. Other tests go through runFenmar, to tie
 * the results to exit codes, or write to a FlushRecorder, to see what is flushed. The expected
 * screens are written out here, so a change of wording has to be made in both places.
 */
#include "app/switches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_support.h"
#include "tests/support/flush_recorder.h"

namespace fenmar {
namespace {

// Compared byte for byte, tabs and empty lines included. Each backslash on the screen is written
// as two here, so the four before "myserver" are the two that start a share path.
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

// Neighbouring literals join with nothing between them, so the line breaks of the screen are the
// written "\n" and not the ends of the source lines: "The following " and "lines are sample
// entries in a " run on. Blanks before a break, as after "(Fenmar.exe).", are part of the expected
// text.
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
// A dash, 20 blanks, the 7 letters of the word, 20 blanks and a dash make 49 characters, the width
// of HistoryRule.
const std::string HistoryTitle = "-" + std::string(20, ' ') + "History" + std::string(20, ' ') + "-";

// Put together at start-up from the two strings above. Such constants are initialized in the order
// they stand in one source file, so this one must stay below them.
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
    // Stops the test on a short text, because substr below would throw on one with fewer than two
    // characters.
    ASSERT_GE(text.size(), 15u);
    // A backward search from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(text.rfind("\nFenmar v1.0", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    // One break stands before the line, one ends it and one makes the empty line. All three count
    // towards the limit of 80 below, which leaves at most 77 characters for the line itself.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
    EXPECT_LE(text.size(), 80u);
}

TEST(PrintScreenTest, ScreensFollowTheBannerByteForByte) {
    // A miscounted rule or title is reported here by its length, before it could show up as a
    // difference somewhere inside a long screen.
    ASSERT_EQ(HistoryRule.size(), 49u);
    ASSERT_EQ(HistoryTitle.size(), 49u);
    EXPECT_EQ(screen(HelpScreen::Usage), banner() + UsageText);
    EXPECT_EQ(screen(HelpScreen::Help), banner() + HelpText);
    EXPECT_EQ(screen(HelpScreen::History), banner() + HistoryText);
}

struct Outcome {
    SwitchResult result;
    std::string output;
    // Copied out of the platform, which lives only as long as the call of dispatch.
    std::vector<std::string> calls;
};

// `directories` are the directories that exist, relative to the working
// directory.
Outcome dispatch(const std::vector<const char*>& arguments, std::set<std::string> directories = {}) {
    FakePlatform platform;
    // 23:30 plus the 60 minutes of the last argument is 00:30 on 16 June, so "-getdate" must give
    // 06-16-2008; a date taken without the local offset would give 06-15-2008.
    platform.setTime(2008, 6, 15, 23, 30, 0, 0, 60);  // local time is already the 16th
    platform.directories = std::move(directories);
    // The program's own name takes index 0, so argc is one more than the number of arguments. No
    // null pointer follows the last one here: the code under test has to go by argc and must not
    // read argv[argc].
    std::vector<const char*> argv{"/opt/fenmar/fenmar"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::ostringstream out;
    // No encodings are passed, so a directory argument is read in the code page.
    SwitchResult result = dispatchSwitches(static_cast<int>(argv.size()), argv.data(), platform, out);
    return {result, out.str(), platform.calls};
}

constexpr SwitchResult GoesOn = SwitchResult::RunGoesOn;
constexpr SwitchResult Shown = SwitchResult::ScreenShown;
constexpr SwitchResult Usage = SwitchResult::UsageError;

TEST(DispatchSwitchesTest, SevenSwitchesMatchedWholeAndCaseSensitively) {
    struct Case {
        const char* argument;
        SwitchResult result;
        std::string output;
    };
    // Near misses stand beside the real switches: another case, a longer word, a trailing blank.
    // "/H" is a switch in its own right, while "-H" is none and is refused for its dash. The empty
    // argument has no leading dash and goes on.
    const Case cases[] = {
        {"-?", Shown, banner() + UsageText},
        {"/?", Shown, banner() + UsageText},
        {"-help", Shown, banner() + HelpText},
        {"/h", Shown, banner() + HelpText},
        {"/H", Shown, banner() + HelpText},
        {"-history", Shown, banner() + HistoryText},
        {"-getdate", Shown, "06-16-2008\n"},
        // No switches, and no directories of that name either: what starts
        // with "-" is a mistyped switch, the usage screen; the rest is the
        // directory of a run.
        {"-H", Usage, banner() + UsageText},
        {"-HELP", Usage, banner() + UsageText},
        {"-helpme", Usage, banner() + UsageText},
        {"-Getdate", Usage, banner() + UsageText},
        {"-getdate ", Usage, banner() + UsageText},
        {"?", GoesOn, banner()},
        {"/", GoesOn, banner()},
        {"", GoesOn, banner()},
        {"D:\\feeds\\", GoesOn, banner()},
    };
    for (const Case& c : cases) {
        Outcome outcome = dispatch({c.argument});
        EXPECT_EQ(outcome.result, c.result) << '"' << c.argument << '"';
        EXPECT_EQ(outcome.output, c.output) << '"' << c.argument << '"';
        // This holds for the refused rows too, although they ask the platform whether a directory
        // of that name exists; that question must not count as a recorded call.
        EXPECT_TRUE(outcome.calls.empty()) << '"' << c.argument << '"';
    }
}

// An argument that starts with "-" is a directory only where a directory
// of that name exists, as the base directory would be made from it; so
// is the directory after "--dry-run", whatever it spells.
TEST(DispatchSwitchesTest, DashedArgumentIsADirectoryOnlyWhereOneExists) {
    struct Case {
        std::vector<const char*> arguments;
        std::set<std::string> directories;
        SwitchResult result;
    };
    // The second value lists the directories that exist. Names differ by case, so a directory "-h"
    // does not help "-H". The argument after "--dry-run" is judged only as a directory and not
    // compared with the switches that show a screen, so "--help" there gives the usage and not the
    // help.
    const Case cases[] = {
        {{"-H"}, {"-H"}, GoesOn},
        {{"-H"}, {"-h"}, Usage},
        {{"-feeds/"}, {"-feeds"}, GoesOn},
        {{"-feeds\""}, {"-feeds"}, GoesOn},  // the end rule makes the quote a separator
        {{"-"}, {}, Usage},
        {{"-"}, {"-"}, GoesOn},  // and then refused as too short, with its own message
        {{"--dry-run", "-x"}, {}, Usage},
        {{"--dry-run", "-x"}, {"-x"}, GoesOn},
        {{"--dry-run", "--help"}, {}, Usage},
        {{"--dry-run", "--dry-run"}, {}, Usage},
        {{"--dry-run", "x"}, {}, GoesOn},
        {{"--dry-run"}, {}, GoesOn},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* argument : c.arguments) shown += std::string("\"") + argument + "\" ";
        Outcome outcome = dispatch(c.arguments, c.directories);
        EXPECT_EQ(outcome.result, c.result) << shown;
        EXPECT_EQ(outcome.output, banner() + (c.result == Usage ? UsageText : "")) << shown;
    }
}

TEST(DispatchSwitchesTest, NoArgumentShowsTheBannerAndGoesOn) {
    Outcome outcome = dispatch({});
    EXPECT_EQ(outcome.result, GoesOn);
    EXPECT_EQ(outcome.output, banner());
}

TEST(DispatchSwitchesTest, TwoOrMoreArgumentsShowTheUsageWhateverTheyAre) {
    // The count is judged before a screen is looked up, so "-getdate" with a second argument
    // prints no date. Empty arguments count like others, and two of them are too many.
    const std::vector<std::vector<const char*>> commandLines = {
        {"-getdate", "x"}, {"-history", "-help"}, {"D:\\a\\", "D:\\b\\"}, {"", ""}, {"a", "b", "c"}};
    for (const auto& arguments : commandLines) {
        Outcome outcome = dispatch(arguments);
        EXPECT_EQ(outcome.result, Usage) << arguments[0];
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
    EXPECT_EQ(dispatchSwitches(2, argv, platform, out), Shown);
    // One element must hold the whole line: a banner in front of it, a line flushed in pieces or a
    // second flush would make the two lists differ.
    EXPECT_EQ(recorder.flushes, std::vector<std::string>{"06-15-2008\n"});
}

// A screen ends the whole program with 0, a usage error with 2, before any
// file is opened, even without a watch list.
TEST(DispatchSwitchesTest, RunEndingCommandLinesTouchNoFile) {
    struct Case {
        std::vector<const char*> arguments;
        // A usage error shares exit code 2 with a directory path of invalid length. That is why
        // "-h" expects PathLengthInvalid, although its length plays no part.
        ExitCode code;
    };
    const Case cases[] = {
        {{"-?"}, ExitCode::NoFilesMissing},
        {{"/?"}, ExitCode::NoFilesMissing},
        {{"-help"}, ExitCode::NoFilesMissing},
        {{"/h"}, ExitCode::NoFilesMissing},
        {{"/H"}, ExitCode::NoFilesMissing},
        {{"-history"}, ExitCode::NoFilesMissing},
        {{"-getdate"}, ExitCode::NoFilesMissing},
        {{"-getdate", "D:\\feeds\\"}, ExitCode::PathLengthInvalid},
        {{"/srv/my", "feeds"}, ExitCode::PathLengthInvalid},
        {{"-h"}, ExitCode::PathLengthInvalid},
        {{"--dry-run", "-h"}, ExitCode::PathLengthInvalid},
    };
    for (const Case& c : cases) {
        FakePlatform platform;
        // This leftover must still be the only file afterwards: deleting it would leave none, and
        // writing a list or a report beside it would leave more than one.
        platform.files["fenmar.tmp"] = "stale";
        std::vector<const char*> argv{"/opt/fenmar/fenmar"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::ostringstream out;
        EXPECT_EQ(runFenmar(static_cast<int>(argv.size()), argv.data(), platform, out), c.code) << c.arguments[0];
        EXPECT_TRUE(platform.calls.empty()) << c.arguments[0];
        EXPECT_EQ(platform.files.size(), 1u);
        // The date line is printed by a run that goes on, so its absence shows that the program
        // ended before that point.
        EXPECT_EQ(out.str().find("current date is"), std::string::npos);
    }
}

// The GNU forms: "--help" and "--version" alone end the program, "--dry-run"
// alone or with one directory goes on; other spellings are no directories
// and other counts show the usage.
TEST(DispatchSwitchesTest, LongFormsOnlyAsWrittenAndOnlyInTheirCounts) {
    struct Case {
        std::vector<const char*> arguments;
        SwitchResult result;
        std::string output;
    };
    // Count and place both matter. "--help" and "--version" stand alone, "--dry-run" has to come
    // first, and "--dry-run a b" has one argument too many: argc is 4, and without "--json" at
    // most 3 is allowed. An empty directory after "--dry-run" goes on, since it has no leading
    // dash.
    const Case cases[] = {
        {{"--help"}, Shown, banner() + HelpText},
        {{"--version"}, Shown, "fenmar 1.0\n"},
        {{"--dry-run"}, GoesOn, banner()},
        {{"--dry-run", "D:\\feeds\\"}, GoesOn, banner()},
        {{"--dry-run", ""}, GoesOn, banner()},
        {{"--HELP"}, Usage, banner() + UsageText},
        {{"--Version"}, Usage, banner() + UsageText},
        {{"-version"}, Usage, banner() + UsageText},
        {{"--DRY-RUN"}, Usage, banner() + UsageText},
        {{"--dry-run="}, Usage, banner() + UsageText},
        {{"--help", "x"}, Usage, banner() + UsageText},
        {{"--version", "x"}, Usage, banner() + UsageText},
        {{"D:\\feeds\\", "--dry-run"}, Usage, banner() + UsageText},
        {{"--DRY-RUN", "x"}, Usage, banner() + UsageText},
        {{"--dry-run", "a", "b"}, Usage, banner() + UsageText},
    };
    for (const Case& c : cases) {
        // The quotes make an empty argument visible in the message of a failed row.
        std::string shown;
        for (const char* argument : c.arguments) shown += std::string("\"") + argument + "\" ";
        Outcome outcome = dispatch(c.arguments);
        EXPECT_EQ(outcome.result, c.result) << shown;
        EXPECT_EQ(outcome.output, c.output) << shown;
        EXPECT_TRUE(outcome.calls.empty()) << shown;
    }
}

TEST(DispatchSwitchesTest, VersionIsTheBannersAndFlushedAtOnce) {
    FakePlatform platform;
    FlushRecorder recorder;
    std::ostream out(&recorder);
    const char* argv[] = {"fenmar", "--version"};
    EXPECT_EQ(dispatchSwitches(2, argv, platform, out), Shown);
    EXPECT_EQ(recorder.flushes, std::vector<std::string>{"fenmar 1.0\n"});
    // Ties the two texts together: the banner and the version line both have to say 1.0, so a new
    // number must be put into both.
    EXPECT_EQ(banner().rfind("\nFenmar v1.0 ", 0), 0u);
}

TEST(RunRequestTest, DryRunAndTheDirectoryArgument) {
    struct Case {
        std::vector<const char*> arguments;
        bool dryRun;
        const char* directory;
        bool json = false;
    };
    // runRequest does not judge what it is given: "--DRY-RUN" and a second "--dry-run" come back
    // as directories, although dispatchSwitches refuses them unless such a directory exists. With
    // "--json" the directory is taken from index 3 instead of 2. Rows that leave out the last
    // value get false from the default in the struct.
    const Case cases[] = {
        {{}, false, nullptr},
        {{"/srv/feeds"}, false, "/srv/feeds"},
        {{"--DRY-RUN"}, false, "--DRY-RUN"},
        {{"--dry-run"}, true, nullptr},
        {{"--dry-run", "/srv/feeds"}, true, "/srv/feeds"},
        {{"--dry-run", "--dry-run"}, true, "--dry-run"},
        {{"--dry-run", "--json"}, true, nullptr, true},
        {{"--dry-run", "--json", "/srv/feeds"}, true, "/srv/feeds", true},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"/opt/fenmar/fenmar"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        RunRequest request = runRequest(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(request.dryRun, c.dryRun) << argv.size();
        // EXPECT_STREQ treats two null pointers as equal and null as different from any string, so
        // the rows without a directory are checked by the same line.
        EXPECT_STREQ(request.directory, c.directory) << argv.size();
        EXPECT_EQ(request.json, c.json) << argv.size();
    }
}

// "--json" right after "--dry-run" only; there it leaves out the banner,
// since the console gets JSON Lines alone. Anywhere else it is a usage
// error, also where a directory of that name exists.
TEST(DispatchSwitchesTest, JsonOnlyAfterTheDryRun) {
    EXPECT_EQ(dispatch({"--dry-run", "--json"}).output, "");
    EXPECT_EQ(dispatch({"--dry-run", "--json", "/srv"}).result, SwitchResult::RunGoesOn);
    // Different checks refuse these. A lone "--json" is caught by its own comparison. "--dry-run
    // --json --json" has an allowed count, argc 4, and is caught where the directory would stand.
    // The others fail on the count; the last has argc 5, where 4 is the most.
    const std::vector<std::vector<const char*>> wrong = {
        {"--json"}, {"--json", "--dry-run"}, {"--dry-run", "/srv", "--json"}, {"--dry-run", "--json", "--json"},
        {"--dry-run", "--json", "/a", "/b"}};
    for (const auto& arguments : wrong) {
        // A directory named "--json" exists here, so the check for mistyped switches would let the
        // name pass; the refusal has to come from the comparisons made before it.
        Outcome outcome = dispatch(arguments, {"--json"});
        EXPECT_EQ(outcome.result, Usage) << arguments.size();
        // Even after "--dry-run --json" a refused command line gets the banner and the usage as
        // plain text, not as JSON Lines.
        EXPECT_EQ(outcome.output, banner() + UsageText);
    }
}

// Through the whole program: "--help" and "--version" end with 0 before any
// file is opened.
TEST(DispatchSwitchesTest, HelpAndVersionTouchNoFile) {
    for (const char* argument : {"--help", "--version"}) {
        // No watch list is set up, so an exit code of 0 has to come from the command line alone
        // and not from a run that found its files.
        FakePlatform platform;
        const char* argv[] = {"/opt/fenmar/fenmar", argument};
        std::ostringstream out;
        EXPECT_EQ(runFenmar(2, argv, platform, out), ExitCode::NoFilesMissing) << argument;
        EXPECT_TRUE(platform.calls.empty()) << argument;
    }
}

}  // namespace
}  // namespace fenmar
