#include "app/dry_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/switches.h"
#include "clock/run_stamp.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_support.h"

namespace fenmar {
namespace {

using testing::RunOutcome;
using testing::stampText;

RunOutcome run(FakePlatform& platform, std::vector<const char*> arguments) {
    return testing::runOnFake(platform, std::move(arguments));
}

std::string banner() { return testing::bannerText(); }

std::string withoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// The lines of `text` that a run prints too: none that starts with four
// blanks, and not the verdict.
std::string withoutDiagnosis(const std::string& text) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    ", 0) != 0 && line.rfind("Dry run: ", 0) != 0) kept += line + "\n";
    }
    return kept;
}

// Whether a call changes a file or takes a lock, even for an instant.
bool touchesAFile(const std::vector<std::string>& calls) {
    for (const std::string& call : calls) {
        for (const char* kind : {"open-write ", "rename ", "delete ", "sync", "close ", "lock"}) {
            if (call.rfind(kind, 0) == 0) return true;
        }
    }
    return false;
}

// The dry run's last line.
std::string verdictOf(const std::string& console) {
    std::size_t start = console.rfind('\n', console.size() < 2 ? 0 : console.size() - 2);
    return start == std::string::npos ? console : console.substr(start + 1);
}

std::string verdict(const std::string& counts, int code, const std::string& why) {
    return "Dry run: " + counts + "; a run now would end with exit code " + std::to_string(code) + " (" + why +
           ").\n";
}

// A list with the stamp of the day before, a found and a missed entry under
// the base directory, a PATH= directory that does not exist, and a refused
// path-change line; run on 15 June 2008 at noon.
struct Scene {
    Scene() {
        platform.files[WatchListName] = List;
        platform.files[ReportName] = "the report of the run before\r\n";
        platform.watched["/data/here.log"] = FileSize{0, 12};
        platform.watched["/data/back.log"] = FileSize{0, 5};
        platform.directoryDiagnoses["/nowhere/"] = {LookupFailure::DirectoryMissing, 2};
        platform.lookupDiagnoses["/nowhere/lost.log"] = {LookupFailure::DirectoryMissing, 2};
    }
    FakePlatform platform;
    const std::string List = "; feeds\r\n" + stampText(ticksFromCivil(2008, 6, 14, 18, 0, 0)) +
                             "\r\nhere.log 0 10\r\ngone.log 2 20\r\nPATH=/nowhere\r\nlost.log\r\n"
                             "PATH=x\r\nback.log 0 5\r\n";
};

TEST(DryRunTest, ConsoleIsTheRunsWithDiagnosisAndThenTheReport) {
    Scene scene;
    RunOutcome dry = run(scene.platform, {"--dry-run", "/data"});
    EXPECT_EQ(dry.code, ExitCode::FilesMissing);
    const std::string report = testing::reportHeader("06-15-2008", "12h 00m 00s") +
                               testing::foundLine("here.log", 12, 2) + testing::missingLine("gone.log", 3) +
                               testing::newEntryMissingLine("lost.log") + testing::foundLine("back.log", 5, 0);
    EXPECT_EQ(dry.console, banner() +
                               "current date is 06-15-2008\ncurrent time is 12h 00m 00s\n"
                               "    base directory /data/ exists and can be searched\n"
                               "Looking for /data/here.log... FOUND.\n"
                               "Looking for /data/gone.log... NOT FOUND.\n"
                               "    reason: no file named gone.log in /data/\n"
                               "    PATH= directory /nowhere/ does not exist\n"
                               "Looking for /nowhere/lost.log... NOT FOUND.\n"
                               "    reason: /nowhere/ does not exist\n"
                               "Default Path will be used. Invalid Path specification entry encountered:\n"
                               "*** PATH=x\n"
                               "    base directory /data/ exists and can be searched\n"
                               "    line 7: PATH= line refused: its path is too short (a path of 2 to 244 "
                               "characters is taken)\n"
                               "Looking for /data/back.log... FOUND.\n" +
                               report +
                               "Dry run: 4 entries, 2 not found, 1 problem in the list; a run now would end with "
                               "exit code 1 (some file missing).\n");
    // Nothing written: the working directory is as it was.
    EXPECT_EQ(scene.platform.files.size(), 2u);
    EXPECT_EQ(scene.platform.files[WatchListName], scene.List);
    EXPECT_FALSE(touchesAFile(scene.platform.calls));

    // The same list in a real run: the same console without the diagnosis
    // lines, and the report that the dry run printed.
    Scene real;
    RunOutcome run_ = run(real.platform, {"/data"});
    EXPECT_EQ(run_.code, dry.code);
    EXPECT_EQ(run_.console + withoutCarriageReturns(real.platform.files[ReportName]), withoutDiagnosis(dry.console));
    EXPECT_EQ(withoutCarriageReturns(real.platform.files[ReportName]), report);
    for (const std::string& call : real.platform.calls) {
        EXPECT_TRUE(call.rfind("diagnose", 0) != 0 && call.rfind("probe-dir", 0) != 0) << call;
    }
}

TEST(DryRunTest, DirectoryComesFromTheArgumentOrTheProgram) {
    for (bool withArgument : {true, false}) {
        FakePlatform platform;
        platform.files[WatchListName] = "a.log\r\n";
        RunOutcome outcome = withArgument ? run(platform, {"--dry-run", "/srv/feeds"}) : run(platform, {"--dry-run"});
        std::string prefix = withArgument ? "/srv/feeds/" : "/opt/fenmar/";
        EXPECT_NE(outcome.console.find("    base directory " + prefix + " exists"), std::string::npos);
        EXPECT_NE(outcome.console.find("Looking for " + prefix + "a.log... NOT FOUND.\n"), std::string::npos);
    }
}

// The fault table: what the dry run ends with, the console before its
// verdict, and the verdict, which foresees what a run on the same
// directory ends with; the dry run never touches a file or takes a lock.
TEST(DryRunTest, FailuresEndAsARunWouldWithoutTouchingAFile) {
    const std::string notFound = "ERROR: Fenmar configuration file not found. Please read documentation.\n"
                                 "       Run the program with the /? or -help switches.\n\n";
    const std::string unread = "ERROR: Fenmar configuration file could not be read to its end.\n";
    const std::string found = testing::foundLine("a.log", 1, 1);
    const std::string one = "1 entry, 0 not found, 0 problems in the list";
    const std::string none = "0 entries, 0 not found, 0 problems in the list";
    using P = FakePlatform&;
    struct Case {
        const char* what;
        void (*prepare)(FakePlatform&);
        std::vector<const char*> arguments;
        ExitCode code;
        std::string consoleEnd;  // before the verdict
        std::string verdict;     // none for a command line that makes no dry run
    };
    const Case cases[] = {
        {"every entry found", [](P) {}, {"--dry-run", "/data"}, ExitCode::NoFilesMissing, found,
         verdict(one, 0, "no file missing")},
        {"an entry missing", [](P p) { p.watched.clear(); }, {"--dry-run", "/data"}, ExitCode::FilesMissing,
         testing::newEntryMissingLine("a.log"),
         verdict("1 entry, 1 not found, 0 problems in the list", 1, "some file missing")},
        {"directory too short", [](P) {}, {"--dry-run", "x"}, ExitCode::PathLengthInvalid,
         "ERROR: Specified path too long or too short.\n", ""},
        {"no list", [](P p) { p.files.erase(WatchListName); }, {"--dry-run"}, ExitCode::ConfigNotFound, notFound,
         verdict(none, 4, "fenmar.cfg cannot be opened")},
        {"list is a directory", [](P p) { p.directories.insert(WatchListName); }, {"--dry-run"},
         ExitCode::ConfigNotFound, notFound, verdict(none, 4, "fenmar.cfg cannot be opened")},
        {"read error", [](P p) { p.failReadsAfter[WatchListName] = 3; }, {"--dry-run", "/data"},
         ExitCode::ConfigNotUpdated, unread, verdict(none, 5, "fenmar.cfg cannot be read to its end")},
        {"list written to while it is read",
         [](P p) { p.onRead = [&p](const std::string& name, std::size_t) { p.touch(name); }; },
         {"--dry-run", "/data"}, ExitCode::ConfigNotUpdated, unread,
         verdict(one, 5, "fenmar.cfg cannot be read to its end")},
        // Where the system gives no scratch file, the report is kept in
        // memory.
        {"no scratch file", [](P p) { p.scratchWorks = false; }, {"--dry-run", "/data"}, ExitCode::NoFilesMissing,
         found, verdict(one, 0, "no file missing")},
        // From where it fails on, too; a report that cannot be read back
        // is cut short with a note, and the list is not to blame.
        {"a scratch file that fills up", [](P p) { p.scratchRoom = 10; }, {"--dry-run", "/data"},
         ExitCode::NoFilesMissing, found, verdict(one, 0, "no file missing")},
        {"a scratch file that cannot be read back", [](P p) { p.scratchUnreadableFrom = 0; }, {"--dry-run", "/data"},
         ExitCode::NoFilesMissing, "NOTE: report cut short: /fake-tmp: Input/output error\n",
         verdict(one, 0, "no file missing")},
        // What would end a run now, in the order a run meets it.
        {"another run holds the directory", [](P p) { p.lock = DirectoryLock::HeldElsewhere; },
         {"--dry-run", "/data"}, ExitCode::NoFilesMissing, found,
         verdict(one, 3, "another run is using this directory")},
        {"another run holds the list of a directory that cannot be locked",
         [](P p) {
             p.lock = DirectoryLock::Unavailable;
             p.fileLock = DirectoryLock::HeldElsewhere;
         },
         {"--dry-run", "/data"}, ExitCode::NoFilesMissing, found,
         verdict(one, 3, "another run is using this directory")},
        {"the directory may not be written", [](P p) { p.workingDirectoryWritable = false; },
         {"--dry-run", "/data"}, ExitCode::NoFilesMissing, found, verdict(one, 3, "cannot create files here")},
        {"the directory may not be written, and no list",
         [](P p) {
             p.workingDirectoryWritable = false;
             p.files.erase(WatchListName);
         },
         {"--dry-run"}, ExitCode::ConfigNotFound, notFound, verdict(none, 3, "cannot create files here")},
        {"a directory at fenmar.tmp", [](P p) { p.directories.insert(NewListName); }, {"--dry-run", "/data"},
         ExitCode::NoFilesMissing, found, verdict(one, 3, "fenmar.tmp is a directory")},
        {"a stale fenmar.tmp that may not be replaced", [](P p) { p.mayNotReplace.insert(NewListName); },
         {"--dry-run", "/data"}, ExitCode::NoFilesMissing, found, verdict(one, 3, "fenmar.tmp may not be replaced")},
        {"fenmar.cfg read-only", [](P p) { p.readOnly.insert(WatchListName); }, {"--dry-run", "/data"},
         ExitCode::NoFilesMissing, found, verdict(one, 5, "fenmar.cfg is read-only")},
        {"fenmar.cfg may not be replaced", [](P p) { p.mayNotReplace.insert(WatchListName); },
         {"--dry-run", "/data"}, ExitCode::NoFilesMissing, found, verdict(one, 5, "fenmar.cfg may not be replaced")},
        {"a directory at fmreport.tmp", [](P p) { p.directories.insert(NewReportName); }, {"--dry-run", "/data"},
         ExitCode::NoFilesMissing, found, verdict(one, 6, "fmreport.tmp is a directory")},
        {"a directory at fmreport.txt", [](P p) { p.directories.insert(ReportName); }, {"--dry-run", "/data"},
         ExitCode::NoFilesMissing, found, verdict(one, 6, "fmreport.txt is a directory")},
        {"fmreport.txt read-only",
         [](P p) {
             p.files[ReportName] = "the report of the run before\r\n";
             p.readOnly.insert(ReportName);
         },
         {"--dry-run", "/data"}, ExitCode::NoFilesMissing, found, verdict(one, 6, "fmreport.txt is read-only")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto prepared = [&c](FakePlatform& platform) {
            platform.files[WatchListName] = "a.log\r\n";
            platform.files[NewListName] = "left by an earlier run";
            platform.watched["/data/a.log"] = FileSize{0, 1};
            c.prepare(platform);
        };
        FakePlatform platform;
        prepared(platform);
        std::map<std::string, std::string> before = platform.files;
        RunOutcome outcome = run(platform, c.arguments);
        EXPECT_EQ(outcome.code, c.code);
        const std::string end = c.consoleEnd + c.verdict;
        ASSERT_GE(outcome.console.size(), end.size());
        EXPECT_EQ(outcome.console.substr(outcome.console.size() - end.size()), end);
        EXPECT_EQ(platform.files, before);
        EXPECT_FALSE(touchesAFile(platform.calls));
        if (c.code != ExitCode::NoFilesMissing && c.code != ExitCode::FilesMissing) {
            EXPECT_EQ(outcome.console.find("MRV Fenmar Report"), std::string::npos);
        }
        if (c.verdict.empty()) continue;
        // A run in the same directory ends with the code foreseen.
        FakePlatform real;
        prepared(real);
        std::vector<const char*> arguments(c.arguments.begin() + 1, c.arguments.end());
        ExitCode ran = run(real, arguments).code;
        EXPECT_NE(c.verdict.find("exit code " + std::to_string(static_cast<int>(ran)) + " ("), std::string::npos)
            << "the run ended with " << static_cast<int>(ran);
    }
}

// Each finding on a line of its own after the lines of the list line it
// names, in list order, and counted in the verdict; the lines that do what
// they seem to say get none.
TEST(DryRunTest, FindingsNameTheLinesThatWillNotDoWhatTheySeem) {
    const std::string tooLongPath(245, 'p');
    const std::string list = "; feeds\r\n"                                 // 1
                             "PATH=/data/ \t\r\n"                           // 2 blanks at the end of the path
                             "a.log 0 1\r\n"                               // 3
                             "monthly report.pdf\r\n"                      // 4 a blank in a name
                             "b.log 2 10 extra words\r\n"                  // 5 words after the size
                             "c.log +3\r\n"                                // 6
                             "d.log 3k 7\r\n"                              // 7 a counter read up to its "k"
                             "PATH=x\r\n"                                  // 8 too short
                             "PATH=" + tooLongPath + "\r\n"                 // 9 too long
                             + std::string(256, 'n') + "\r\n"               // 10 a name too long
                             "#" + std::string(250, 'd') + "\r\n"           // 11 too long with the date, no comment
                             "*" + std::string(255, 'w') + "\r\n"           // 12 the '*' may match nothing
                             "sub/" + std::string(256, 's') + "/f.log\r\n"  // 13 a directory too long
                             + std::string(255, 'z') + "\r\n"               // 14 just what the system takes
                             "  PATH=/indented 1 2 3\r\n";                  // 15 no path-change line, a fourth word
    const std::string lost = "\" is not a number, so only \"monthly\" is looked up and the rest of the line is "
                             "dropped from the list (write ? for a blank in a name)\n";
    const std::string dropped = "\" and what follows it are dropped from the list (an entry holds at most a name, a "
                                "counter and a size)\n";
    const std::string longName = "the name has a part of ";
    const std::string limit = " characters, more than the 255 a file name may have\n";
    const std::vector<std::string> findings = {
        "    line 2: the path ends in blanks or tabs (\" \\t\"), which are part of the directory\n",
        "    line 4: \"report.pdf" + lost,
        "    line 5: \"extra" + dropped,
        "    line 8: PATH= line refused: its path is too short (a path of 2 to 244 characters is taken)\n",
        "    line 9: PATH= line refused: its path is too long (a path of 2 to 244 characters is taken)\n",
        "    line 10: " + longName + "256" + limit,
        "    line 11: \"#" + std::string(250, 'd') +
            "\" is looked up as a file name that begins with today's date, no comment (a comment starts with ;)\n",
        "    line 11: " + longName + "260" + limit,
        "    line 13: " + longName + "256" + limit,
        "    line 15: \"  PATH=/indented 1 2 3\" is looked up as a file name, no path-change line (that is PATH= in "
        "the first column)\n",
        "    line 15: \"3" + dropped,
    };
    std::string console;
    for (Lookahead lookahead : {Lookahead::Serial, Lookahead::Always}) {
        FakePlatform platform;
        platform.files[WatchListName] = list;
        RunOutcome outcome = testing::runOnFake(platform, {"--dry-run", "/base"}, lookahead);
        EXPECT_EQ(outcome.code, ExitCode::FilesMissing);
        std::vector<std::string> shown;
        std::istringstream lines(outcome.console);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("    line ", 0) == 0) shown.push_back(line + "\n");
        }
        EXPECT_EQ(shown, findings);
        EXPECT_EQ(verdictOf(outcome.console),
                  verdict("11 entries, 11 not found, 11 problems in the list", 1, "some file missing"));
        if (lookahead == Lookahead::Serial) console = outcome.console;
        EXPECT_EQ(outcome.console, console);
    }
    // Where they stand: after the reason of a NOT FOUND, after the
    // directory line of a path-change line.
    EXPECT_NE(console.find("Looking for /data/ \t/monthly... NOT FOUND.\n"
                           "    reason: no file named monthly in /data/ \t/\n"
                           "    line 4: "),
              std::string::npos);
    EXPECT_NE(console.find("*** PATH=x\n"
                           "    base directory /base/ exists and can be searched\n"
                           "    line 8: "),
              std::string::npos);
}

// With --json, JSON Lines and nothing else: the lines of the JSON report
// that the run writes, byte for byte, each finding right after the line
// that it names (or, for a line that has none, the entry before it),
// worded as on the console, and the verdict last, with the text verdict's
// counts and forecast. Its exit code is the text dry run's.
TEST(DryRunTest, JsonIsTheRunsReportWithFindingsAndTheVerdict) {
    const std::string list = stampText(ticksFromCivil(2008, 6, 14, 18, 0, 0)) +  // 1
                             "\r\n; feeds\r\n"                                   // 2
                             "PATH=/data/ \t\r\n"                                // 3 blanks at the end
                             "a.log 0 1\r\n"                                     // 4
                             "monthly report.pdf\r\n"                            // 5 a blank in a name
                             ";MAXAGE=2h\r\n"                                    // 6
                             "PATH=/data\r\n"                                    // 7
                             "a.log 2 10 extra words\r\n"                        // 8 words after the size
                             "; MINSIZE=1k\r\n"                                  // 9 no rule
                             "PATH=x\r\n";                                       // 10 too short
    const std::vector<std::string> findings = {
        R"j({"type":"finding","line":3,"text":"the path ends in blanks or tabs (\" \\t\"), which are part of the directory"})j",
        R"j({"type":"finding","line":5,"text":"\"report.pdf\" is not a number, so only \"monthly\" is looked up and the rest of the line is dropped from the list (write ? for a blank in a name)"})j",
        R"j({"type":"finding","line":8,"text":"\"extra\" and what follows it are dropped from the list (an entry holds at most a name, a counter and a size)"})j",
        R"j({"type":"finding","line":9,"text":"\"; MINSIZE=1k\" is no rule, only a comment (a rule stands in the first column, as ;MAXAGE=26h, ;MAXAGE=7d or ;MINSIZE=1k, and nothing follows its value)"})j",
        R"j({"type":"finding","line":10,"text":"PATH= line refused: its path is too short (a path of 2 to 244 characters is taken)"})j",
    };
    auto prepare = [&](FakePlatform& platform) {
        platform.files[WatchListName] = list;
        platform.watched["/data/a.log"] = FileSize{0, 10};
        platform.watchedTimes["/data/a.log"] = static_cast<std::int64_t>(platform.ticks) - 3 * 36000000000LL;
    };
    FakePlatform runPlatform;
    prepare(runPlatform);
    ASSERT_EQ(run(runPlatform, {"/base"}).code, ExitCode::FilesMissing);
    const std::string report = runPlatform.files[JsonReportName];
    FakePlatform textPlatform;
    prepare(textPlatform);
    RunOutcome text = run(textPlatform, {"--dry-run", "/base"});
    for (Lookahead lookahead : {Lookahead::Serial, Lookahead::Always}) {
        FakePlatform platform;
        prepare(platform);
        RunOutcome outcome = testing::runOnFake(platform, {"--dry-run", "--json", "/base"}, lookahead);
        EXPECT_EQ(outcome.code, text.code);
        EXPECT_FALSE(touchesAFile(platform.calls));
        std::vector<std::string> shown;
        std::string lines;
        std::istringstream in(outcome.console);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("{\"type\":\"finding\"", 0) == 0) {
                shown.push_back(line);
            } else if (line.rfind("{\"type\":\"verdict\"", 0) != 0) {
                lines += line + "\n";
            }
        }
        EXPECT_EQ(lines, report);
        EXPECT_EQ(shown, findings);
        // Where they stand: the finding of line 5 after its entry, that of
        // line 3 (a path-change line) before the entry of line 4.
        EXPECT_NE(outcome.console.find(R"j("path":"/data/ \t/monthly","missing_days":1,"at_least":true,"counter":-1})j"
                                       "\n" + findings[1]),
                  std::string::npos);
        EXPECT_NE(outcome.console.find(R"j("base":"/base/"})j" "\n" + findings[0] + "\n{\"type\":\"entry\",\"line\":4,"),
                  std::string::npos);
        EXPECT_EQ(verdictOf(outcome.console),
                  R"j({"type":"verdict","entries":3,"not_found":2,"stale":1,"problems":5,"exit_code":1,)j"
                  R"j("reason":"some file missing"})j" "\n");
        EXPECT_NE(verdictOf(text.console).find("3 entries, 2 not found, 1 stale, 5 problems in the list; a run "
                                               "now would end with exit code 1 (some file missing)."),
                  std::string::npos)
            << verdictOf(text.console);
    }
}

// What the dry run finds out costs at most one probe of each directory
// more than the run's own lookups: the reasons for 2000 wildcard entries
// that match nothing, in one directory, need no scan of it beyond the
// run's.
TEST(DryRunTest, DiagnosisNeedsNoScanOfItsOwn) {
    std::string list = stampText(ticksFromCivil(2008, 6, 14, 18, 0, 0)) + "\r\nPATH=/data/\r\n";
    for (int i = 0; i < 2000; ++i) list += "x_" + std::to_string(i) + "_*.log 0 1\r\n";
    auto count = [](const FakePlatform& platform, const std::string& kind) {
        return std::count_if(platform.calls.begin(), platform.calls.end(),
                             [&kind](const std::string& call) { return call.rfind(kind, 0) == 0; });
    };
    for (Lookahead lookahead : {Lookahead::Serial, Lookahead::Automatic}) {
        FakePlatform real;
        real.files[WatchListName] = list;
        EXPECT_EQ(testing::runOnFake(real, {"/base"}, lookahead).code, ExitCode::FilesMissing);
        FakePlatform dry;
        dry.files[WatchListName] = list;
        RunOutcome outcome = testing::runOnFake(dry, {"--dry-run", "/base"}, lookahead);
        EXPECT_EQ(outcome.code, ExitCode::FilesMissing);
        EXPECT_NE(outcome.console.find("    reason: no file in /data/ matches x_1999_*.log\n"), std::string::npos);
        // The run's scans, at most one of the directory per chunk of lines;
        // one probe of the base directory and one of /data/.
        EXPECT_EQ(count(dry, "scan "), count(real, "scan "));
        EXPECT_LE(count(real, "scan "), 2000 / 16);
        EXPECT_EQ(count(dry, "probe-dir "), 2);
    }
}

// Entries that look meant as a path-change line or a comment are named by
// their line and counted as problems; they are looked up as entries, as a
// run looks them up.
TEST(DryRunTest, LookAlikeEntriesAreNamedAndStillLookedUp) {
    FakePlatform platform;
    platform.files[WatchListName] = " PATH=/x\r\nPATH:/y\r\n#.log\r\norders.csv\r\n";
    RunOutcome outcome = testing::runOnFake(platform, {"--dry-run", "/data/"});
    EXPECT_NE(outcome.console.find("Looking for /data/PATH=/x... NOT FOUND.\n"), std::string::npos)
        << outcome.console;
    EXPECT_NE(outcome.console.find("    line 1: \" PATH=/x\" is looked up as a file name, no path-change line"),
              std::string::npos);
    EXPECT_NE(outcome.console.find("    line 2: \"PATH:/y\" is looked up as a file name, no path-change line"),
              std::string::npos);
    EXPECT_NE(outcome.console.find("Looking for /data/06-15-2008.log... NOT FOUND.\n"),
              std::string::npos);
    EXPECT_NE(outcome.console.find("    line 3: \"#.log\" is looked up as a file name that begins with today's "
                                   "date, no comment"),
              std::string::npos);
    EXPECT_EQ(verdictOf(outcome.console),
              verdict("4 entries, 4 not found, 3 problems in the list", 1, "some file missing"));
}

// Under the freshness and size rules the dry run gives the reason for a
// stale and for a too small file, names a comment meant as a rule that is
// none, and counts them in its verdict.
TEST(DryRunTest, RulesGiveReasonsFindingsAndCounts) {
    const std::int64_t hour = 3600LL * 10000000LL;
    const std::string list = stampText(ticksFromCivil(2008, 6, 14, 18, 0, 0)) +
                             "\r\n;MAXAGE=26h\r\n;MINSIZE=1k\r\n"  // 2, 3
                             "old.log 0 5\r\n"                        // 4 stale and too small
                             ";MAXAGE = 2d\r\n"                       // 5 no rule
                             "small.log 0 5\r\n"                      // 6 too small
                             ";MINSIZE=\r\n"                          // 7 ends the size rule
                             "fresh.log 0 5\r\n";                     // 8
    for (Lookahead lookahead : {Lookahead::Serial, Lookahead::Always}) {
        FakePlatform platform;
        platform.files[WatchListName] = list;
        const std::int64_t now = static_cast<std::int64_t>(platform.ticks);
        for (const char* name : {"old.log", "small.log", "fresh.log"}) {
            platform.watched[std::string("/data/") + name] = FileSize{0, 512};
        }
        platform.watchedTimes["/data/old.log"] = now - 49 * hour - hour / 2;
        platform.watchedTimes["/data/small.log"] = now - hour;
        platform.watchedTimes["/data/fresh.log"] = now;
        RunOutcome outcome = testing::runOnFake(platform, {"--dry-run", "/data"}, lookahead);
        EXPECT_EQ(outcome.code, ExitCode::FilesMissing);
        EXPECT_NE(outcome.console.find("Looking for /data/old.log... STALE.\n"
                                       "    reason: last changed 49 hours before this run; the rule is 26 hours\n"
                                       "    reason: 512 bytes; the rule is at least 1024 bytes\n"
                                       "    line 5: \";MAXAGE = 2d\" is no rule, only a comment"),
                  std::string::npos)
            << outcome.console;
        EXPECT_NE(outcome.console.find("Looking for /data/small.log... TOO SMALL.\n"
                                       "    reason: 512 bytes; the rule is at least 1024 bytes\n"
                                       "Looking for /data/fresh.log... FOUND.\n"),
                  std::string::npos);
        EXPECT_EQ(verdictOf(outcome.console),
                  verdict("3 entries, 0 not found, 1 stale, 2 too small, 1 problem in the list", 1,
                          "some file stale or too small"));
    }
}

// The counters in the printed report are those the run would write, from
// the stored stamp: four days since the last run.
TEST(DryRunTest, ReportCountsTheDaysSinceTheStoredStamp) {
    FakePlatform platform;
    platform.files[WatchListName] = stampText(ticksFromCivil(2008, 6, 11, 9, 0, 0)) + "\r\nold.log 1 7\r\n";
    RunOutcome outcome = run(platform, {"--dry-run", "/data"});
    EXPECT_EQ(outcome.code, ExitCode::FilesMissing);
    EXPECT_NE(outcome.console.find(testing::missingLine("old.log", 5)), std::string::npos)
        << outcome.console;
}

}  // namespace
}  // namespace fenmar
