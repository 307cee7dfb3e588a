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

// The lines of `text` that do not start with four blanks.
std::string withoutDiagnosis(const std::string& text) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    ", 0) != 0) kept += line + "\n";
    }
    return kept;
}

bool touchesAFile(const std::vector<std::string>& calls) {
    for (const std::string& call : calls) {
        for (const char* kind : {"open-write ", "rename ", "delete ", "sync", "close "}) {
            if (call.rfind(kind, 0) == 0) return true;
        }
    }
    return false;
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
                               "Looking for /data/back.log... FOUND.\n" +
                               report);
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

TEST(DryRunTest, FailuresEndAsARunWouldWithoutTouchingAFile) {
    const std::string notFound = "ERROR: Fenmar configuration file not found. Please read documentation.\n"
                                 "       Run the program with the /? or -help switches.\n\n";
    struct Case {
        const char* what;
        void (*prepare)(FakePlatform&);
        std::vector<const char*> arguments;
        ExitCode code;
        std::string consoleEnd;
    };
    const Case cases[] = {
        {"every entry found", [](FakePlatform& p) { p.watched["/data/a.log"] = FileSize{0, 1}; },
         {"--dry-run", "/data"}, ExitCode::NoFilesMissing, testing::foundLine("a.log", 1, 1)},
        {"directory too short", [](FakePlatform&) {}, {"--dry-run", "x"}, ExitCode::PathLengthInvalid,
         "ERROR: Specified path too long or too short.\n"},
        {"no list", [](FakePlatform& p) { p.files.erase(WatchListName); }, {"--dry-run"}, ExitCode::ConfigNotFound,
         notFound},
        {"list is a directory", [](FakePlatform& p) { p.directories.insert(WatchListName); }, {"--dry-run"},
         ExitCode::ConfigNotFound, notFound},
        {"read error", [](FakePlatform& p) { p.failReadsAfter[WatchListName] = 3; }, {"--dry-run", "/data"},
         ExitCode::ConfigNotUpdated, "ERROR: Fenmar configuration file could not be read to its end.\n"},
        {"list written to while it is read",
         [](FakePlatform& p) { p.onRead = [&p](const std::string& name, std::size_t) { p.touch(name); }; },
         {"--dry-run", "/data"}, ExitCode::ConfigNotUpdated,
         "ERROR: Fenmar configuration file could not be read to its end.\n"},
        // Where the system gives no scratch file, the report is kept in
        // memory.
        {"no scratch file",
         [](FakePlatform& p) {
             p.scratchWorks = false;
             p.watched["/data/a.log"] = FileSize{0, 1};
         },
         {"--dry-run", "/data"}, ExitCode::NoFilesMissing, testing::foundLine("a.log", 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform platform;
        platform.files[WatchListName] = "a.log\r\n";
        platform.files[NewListName] = "left by an earlier run";
        c.prepare(platform);
        std::map<std::string, std::string> before = platform.files;
        RunOutcome outcome = run(platform, c.arguments);
        EXPECT_EQ(outcome.code, c.code);
        ASSERT_GE(outcome.console.size(), c.consoleEnd.size());
        EXPECT_EQ(outcome.console.substr(outcome.console.size() - c.consoleEnd.size()), c.consoleEnd);
        EXPECT_EQ(platform.files, before);
        EXPECT_FALSE(touchesAFile(platform.calls));
        if (c.code != ExitCode::NoFilesMissing) {
            EXPECT_EQ(outcome.console.find("MRV Fenmar Report"), std::string::npos);
        }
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
