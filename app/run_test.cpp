#include "app/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/switches.h"
#include "clock/run_stamp.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_support.h"

namespace fenmar {
namespace {

const std::string ListNotUpdated = "ERROR: Not able to update config file (.cfg).\n";
const std::string ReportNotMoved = "ERROR: Not able to update report file.\n";
const std::string OldReport = "MRV Fenmar Report of an earlier run\r\n\r\n";

using testing::bannerText;
using testing::RunOutcome;
using testing::stampText;

RunOutcome run(FakePlatform& platform, std::vector<const char*> arguments) {
    return testing::runOnFake(platform, std::move(arguments));
}

std::string banner() { return bannerText(); }

std::string pad(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// A list with a comment, the stamp of the day before, an empty line between
// two entries and a last line without a line break; run on 15 June 2008
// at noon with the argument "/data".
struct Scene {
    Scene() {
        platform.files[WatchListName] = OldList;
        platform.files[ReportName] = OldReport;
        platform.watched["/data/here.log"] = FileSize{0, 12};
    }
    RunOutcome runIt() { return run(platform, {"/data"}); }

    FakePlatform platform;
    const std::string OldList = "; feeds\r\n" + stampText(ticksFromCivil(2008, 6, 14, 18, 0, 0)) +
                                "\r\nhere.log 0 10\r\n\r\ngone.log 2 20";
    const std::string NewList = "; feeds\r\n" + stampText(ticksFromCivil(2008, 6, 15, 12, 0, 0)) +
                                "\r\nhere.log 0 12\r\n\r\ngone.log 3 20\r\n";
    const std::string NewReport = "MRV Fenmar Report for 06-15-2008 at 12h 00m 00s\r\n\r\n" + pad("here.log", 30) +
                                  " \tFilesize = 12" + std::string(8, ' ') + " \tChange = 2\r\n" +
                                  pad("gone.log", 30) + " \t***LOGS MISSING 3 day(s)***\r\n";
    const std::string Progress = "current date is 06-15-2008\ncurrent time is 12h 00m 00s\n"
                                 "Looking for /data/here.log... FOUND.\n"
                                 "Looking for /data/gone.log... NOT FOUND.\n";
};

TEST(RunTest, CompletedRunReplacesListAndReportInOrder) {
    Scene scene;
    RunOutcome outcome = scene.runIt();
    EXPECT_EQ(outcome.code, ExitCode::FilesMissing);
    EXPECT_EQ(outcome.console, banner() + scene.Progress);
    // The date and the time line are each flushed at once.
    EXPECT_EQ(outcome.flushes, (std::vector<std::string>{banner() + "current date is 06-15-2008\n",
                                                          banner() + "current date is 06-15-2008\n"
                                                                     "current time is 12h 00m 00s\n"}));
    EXPECT_EQ(scene.platform.files, (std::map<std::string, std::string>{{WatchListName, scene.NewList},
                                                                         {ReportName, scene.NewReport}}));
    EXPECT_EQ(scene.platform.calls, (std::vector<std::string>{
                                        "lock",
                                        "open-read fenmar.cfg",
                                        "open-write fenmar.tmp",
                                        "open-write fmreport.tmp",
                                        "find /data/here.log",
                                        "find-close",
                                        "find /data/gone.log",
                                        "sync fenmar.tmp",
                                        "close fenmar.tmp",
                                        "sync fmreport.tmp",
                                        "close fmreport.tmp",
                                        "rename fenmar.tmp fenmar.cfg",
                                        "rename fmreport.tmp fmreport.txt",
                                        "sync-dir",
                                    }));
}

TEST(RunTest, EveryEntryFoundEndsWithZero) {
    Scene scene;
    scene.platform.watched["/data/gone.log"] = FileSize{0, 20};
    EXPECT_EQ(scene.runIt().code, ExitCode::NoFilesMissing);
    EXPECT_EQ(scene.platform.files.count(NewListName) + scene.platform.files.count(NewReportName), 0u);
}

TEST(RunTest, EmptyListGivesHeaderOnlyAndEmptyNewList) {
    FakePlatform platform;
    platform.files[WatchListName] = "";
    RunOutcome outcome = run(platform, {"/data"});
    EXPECT_EQ(outcome.code, ExitCode::NoFilesMissing);
    EXPECT_EQ(outcome.console, banner() + "current date is 06-15-2008\ncurrent time is 12h 00m 00s\n");
    EXPECT_EQ(platform.files, (std::map<std::string, std::string>{
                                  {WatchListName, ""},
                                  {ReportName, "MRV Fenmar Report for 06-15-2008 at 12h 00m 00s\r\n\r\n"}}));
}

TEST(RunTest, SameDayRerunThatMissesAFileStillEndsWithOne) {
    FakePlatform platform;
    platform.files[WatchListName] = stampText(ticksFromCivil(2008, 6, 15, 8, 0, 0)) + "\r\nkept.log 3 10\r\n";
    EXPECT_EQ(run(platform, {"/data"}).code, ExitCode::FilesMissing);
    EXPECT_EQ(platform.files[WatchListName], stampText(platform.ticks) + "\r\nkept.log 3 10\r\n");
    EXPECT_NE(platform.files[ReportName].find(" \t***LOGS MISSING 3 day(s)***\r\n"), std::string::npos);
}

TEST(RunTest, RejectedArgumentEndsWithTwoAndTouchesNothing) {
    const std::string tooLong(258, 'x');
    for (const char* argument : {"", "x", tooLong.c_str()}) {
        Scene scene;
        RunOutcome outcome = run(scene.platform, {argument});
        EXPECT_EQ(outcome.code, ExitCode::PathLengthInvalid);
        EXPECT_EQ(outcome.console, banner() + "ERROR: Specified path too long or too short.\n");
        EXPECT_TRUE(scene.platform.calls.empty());
        EXPECT_EQ(scene.platform.files[WatchListName], scene.OldList);
    }
}

TEST(RunTest, NewListThatCannotBeCreatedEndsWithThreeBeforeAnyDate) {
    for (bool listExists : {true, false}) {
        Scene scene;
        if (!listExists) scene.platform.files.erase(WatchListName);
        scene.platform.failCreate.insert(NewListName);
        RunOutcome outcome = scene.runIt();
        const std::string message = banner() +
                                    "ERROR: Cannot create temp files. Please check read/write permissions on "
                                    "current directory.\n";
        EXPECT_EQ(outcome.code, ExitCode::TempFilesNotCreated);
        EXPECT_EQ(outcome.console, message);
        EXPECT_EQ(outcome.flushes, std::vector<std::string>{message});
        const std::vector<std::string> calls{"lock", "open-read fenmar.cfg", "open-write fenmar.tmp",
                                             "open-write fmreport.tmp"};
        EXPECT_EQ(scene.platform.calls, calls);
        EXPECT_EQ(scene.platform.files.count(NewListName), 0u);
        EXPECT_EQ(scene.platform.files[NewReportName], "");
        if (listExists) {
            EXPECT_EQ(scene.platform.files[WatchListName], scene.OldList);
        }
        EXPECT_EQ(scene.platform.files[ReportName], OldReport);
    }
}

TEST(RunTest, MissingListEndsWithFourAndRemovesTemporaryFiles) {
    FakePlatform platform;
    platform.files[NewListName] = "left by an earlier run";
    platform.files[NewReportName] = "left by an earlier run";
    RunOutcome outcome = run(platform, {"/data"});
    const std::string first = banner() + "ERROR: Fenmar configuration file not found. Please read documentation.\n";
    const std::string second = first + "       Run the program with the /? or -help switches.\n\n";
    EXPECT_EQ(outcome.code, ExitCode::ConfigNotFound);
    EXPECT_EQ(outcome.console, second);
    EXPECT_EQ(outcome.flushes, (std::vector<std::string>{first, second}));
    EXPECT_TRUE(platform.files.empty());
    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{"lock", "open-read fenmar.cfg", "open-write fenmar.tmp",
                                        "open-write fmreport.tmp", "close fenmar.tmp", "close fmreport.tmp",
                                        "delete fenmar.tmp", "delete fmreport.tmp"}));
}

bool called(const FakePlatform& platform, const std::string& call) {
    return std::find(platform.calls.begin(), platform.calls.end(), call) != platform.calls.end();
}

// Whatever goes wrong with the new list, the list and the report stay as
// they were.
TEST(RunTest, NewListThatCannotBeCompletedOrMovedEndsWithFive) {
    struct Case {
        const char* what;
        void (*inject)(FakePlatform&);
        bool renameTried;
    };
    const Case cases[] = {
        {"rename fails", [](FakePlatform& p) { p.failRenameFrom.insert(NewListName); }, true},
        {"write fails", [](FakePlatform& p) { p.writeFaults[NewListName].failWritesAfter = 12; }, false},
        {"sync fails", [](FakePlatform& p) { p.writeFaults[NewListName].failSync = true; }, false},
        {"close fails", [](FakePlatform& p) { p.writeFaults[NewListName].failClose = true; }, false},
        {"read error in the list", [](FakePlatform& p) { p.failReadsAfter[WatchListName] = 40; }, false},
        {"memory runs out in the list", [](FakePlatform& p) { p.memoryRunsOutAfter[WatchListName] = 40; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        c.inject(scene.platform);
        RunOutcome outcome = scene.runIt();
        EXPECT_EQ(outcome.code, ExitCode::ConfigNotUpdated);
        ASSERT_GE(outcome.console.size(), ListNotUpdated.size());
        EXPECT_EQ(outcome.console.substr(outcome.console.size() - ListNotUpdated.size()), ListNotUpdated);
        EXPECT_EQ(outcome.console.find("update report"), std::string::npos);
        EXPECT_EQ(scene.platform.files[WatchListName], scene.OldList);
        EXPECT_EQ(scene.platform.files[ReportName], OldReport);
        EXPECT_EQ(called(scene.platform, "rename fenmar.tmp fenmar.cfg"), c.renameTried);
        EXPECT_FALSE(called(scene.platform, "rename fmreport.tmp fmreport.txt"));
        if (c.renameTried) {
            EXPECT_EQ(scene.platform.files[NewListName], scene.NewList);
            EXPECT_EQ(scene.platform.files[NewReportName], scene.NewReport);
        }
    }
}

// A sound new list replaces the list even when the report cannot follow;
// an old "fmreport.tmp" is never moved into place.
TEST(RunTest, ReportThatCannotBeCompletedOrMovedEndsWithSix) {
    struct Case {
        const char* what;
        void (*inject)(FakePlatform&);
        bool renameTried;
    };
    const Case cases[] = {
        {"rename fails", [](FakePlatform& p) { p.failRenameFrom.insert(NewReportName); }, true},
        {"write fails", [](FakePlatform& p) { p.writeFaults[NewReportName].failWritesAfter = 5; }, false},
        {"sync fails", [](FakePlatform& p) { p.writeFaults[NewReportName].failSync = true; }, false},
        {"close fails", [](FakePlatform& p) { p.writeFaults[NewReportName].failClose = true; }, false},
        {"not creatable, stale one left",
         [](FakePlatform& p) {
             p.failCreate.insert(NewReportName);
             p.files[NewReportName] = "stale";
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        c.inject(scene.platform);
        RunOutcome outcome = scene.runIt();
        EXPECT_EQ(outcome.code, ExitCode::ReportNotUpdated);
        EXPECT_EQ(outcome.console, banner() + scene.Progress + ReportNotMoved);
        EXPECT_EQ(scene.platform.files[WatchListName], scene.NewList);
        EXPECT_EQ(scene.platform.files[ReportName], OldReport);
        EXPECT_EQ(scene.platform.files.count(NewListName), 0u);
        EXPECT_EQ(called(scene.platform, "rename fmreport.tmp fmreport.txt"), c.renameTried);
        ASSERT_GE(scene.platform.calls.size(), 2u);
        // The directory is synced after the list's rename all the same.
        EXPECT_EQ(scene.platform.calls.back(), "sync-dir");
        if (c.renameTried) {
            EXPECT_EQ(scene.platform.files[NewReportName], scene.NewReport);
        }
        if (std::string(c.what).find("stale") != std::string::npos) {
            EXPECT_EQ(scene.platform.files[NewReportName], "stale");
        }
    }
}

// A second run in a directory that a run is using changes nothing and
// says why; a directory that cannot be locked at all is run unlocked.
TEST(RunTest, DirectoryInUseEndsWithThreeBeforeAnyFileIsTouched) {
    Scene scene;
    scene.platform.lock = DirectoryLock::HeldElsewhere;
    RunOutcome outcome = scene.runIt();
    const std::string first = banner() + "ERROR: Another Fenmar run is using this directory.\n";
    const std::string second =
        first + "ERROR: Cannot create temp files. Please check read/write permissions on current directory.\n";
    EXPECT_EQ(outcome.code, ExitCode::TempFilesNotCreated);
    EXPECT_EQ(outcome.console, second);
    EXPECT_EQ(outcome.flushes, (std::vector<std::string>{first, second}));
    EXPECT_EQ(scene.platform.calls, std::vector<std::string>{"lock"});
    EXPECT_EQ(scene.platform.files, (std::map<std::string, std::string>{{WatchListName, scene.OldList},
                                                                         {ReportName, OldReport}}));

    Scene unlockable;
    unlockable.platform.lock = DirectoryLock::Unavailable;
    EXPECT_EQ(unlockable.runIt().code, ExitCode::FilesMissing);
    EXPECT_EQ(unlockable.platform.files[WatchListName], unlockable.NewList);
}

// A list saved with a UTF-8 byte order mark: its first line is read without
// it, and the new list begins with it again, once.
TEST(RunTest, ByteOrderMarkBeforeTheFirstLineIsKeptInFront) {
    const std::string mark = "\xEF\xBB\xBF";
    const std::string yesterday = stampText(ticksFromCivil(2008, 6, 14, 18, 0, 0));
    const std::string today = stampText(ticksFromCivil(2008, 6, 15, 12, 0, 0));
    struct Case {
        const char* what;
        std::string list;
        std::string newList;
    };
    const Case cases[] = {
        {"before a comment", mark + "; feeds from the night job\r\n" + yesterday + "\r\ngone.log 2 20\r\n",
         mark + "; feeds from the night job\r\n" + today + "\r\ngone.log 3 20\r\n"},
        {"before the stamp", mark + yesterday + "\r\ngone.log 2 20\r\n", mark + today + "\r\ngone.log 3 20\r\n"},
        {"before a path-change line", mark + "PATH=/data\r\n" + yesterday + "\r\ngone.log 2 20\r\n",
         mark + "PATH=/data\r\n" + today + "\r\ngone.log 3 20\r\n"},
        {"alone", mark, mark},
        {"before an empty line", mark + "\r\n", mark + "\r\n"},
        // Elsewhere the three bytes are ordinary: here they begin a name.
        {"only at the start", "; x\r\n" + mark + "; y\r\n", "; x\r\n" + today + "\r\n" + mark + "; -1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform platform;
        platform.files[WatchListName] = c.list;
        platform.readChunk = 1;  // the mark comes in pieces
        RunOutcome outcome = run(platform, {"/data"});
        EXPECT_EQ(platform.files[WatchListName], c.newList);
        if (c.list.compare(0, mark.size(), mark) == 0) {
            EXPECT_EQ(outcome.console.find(mark), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace fenmar
