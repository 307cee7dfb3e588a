/*
 * Makes whole runs against a fake platform held in memory and judges them by exit code, console
 * text, flush points, logged calls and the files left. A test first sets the fake's files, watched
 * sizes or faults, then runs and looks at what changed. A run rewrites the fake's files, so each
 * case builds its own. Scene supplies a common list with the results that a completed run on it
 * must give; tests of other lists fill a bare platform.
 */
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

// A list with a comment, the stamp of the day before, an empty line between
// two entries and a last line without a line break; run on 15 June 2008
// at noon with the argument "/data".
struct Scene {
    // The members below are initialised before this body runs, so OldList is complete here
    // although it is declared further down. Only here.log is put among the watched files, which
    // leaves gone.log to be missed.
    Scene() {
        platform.files[WatchListName] = OldList;
        platform.files[ReportName] = OldReport;
        platform.watched["/data/here.log"] = FileSize{0, 12};
    }
    RunOutcome runIt() { return run(platform, {"/data"}); }

    FakePlatform platform;
    const std::string OldList = "; feeds\r\n" + stampText(ticksFromCivil(2008, 6, 14, 18, 0, 0)) +
                                "\r\nhere.log 0 10\r\n\r\ngone.log 2 20";
    // here.log has grown, so its size goes from 10 to 12. gone.log is missed on a later day than
    // the old stamp, so its count goes from 2 to 3 while its size stays 20. The stamp becomes the
    // time of this run, the empty line is kept, and the last line gains a line break.
    const std::string NewList = "; feeds\r\n" + stampText(ticksFromCivil(2008, 6, 15, 12, 0, 0)) +
                                "\r\nhere.log 0 12\r\n\r\ngone.log 3 20\r\n";
    // The 2 in the found line is the growth, 12 now less the 10 in the old list; the 3 is the
    // count already raised by this run.
    const std::string NewReport =
        testing::asFileText(testing::reportHeader("06-15-2008", "12h 00m 00s") + testing::foundLine("here.log", 12, 2) +
                            testing::missingLine("gone.log", 3));
    // The lines follow the order of the list, whatever order the lookups finish in.
    const std::string Progress = "current date is 06-15-2008\ncurrent time is 12h 00m 00s\n"
                                 "Looking for /data/here.log... FOUND.\n"
                                 "Looking for /data/gone.log... NOT FOUND.\n";
};

// A recorded flush holds all console text up to that moment. The banner therefore has no flush of
// its own, and none is recorded for the lookup lines after the time.
TEST(RunTest, CompletedRunReplacesListAndReportInOrder) {
    Scene scene;
    RunOutcome outcome = scene.runIt();
    EXPECT_EQ(outcome.code, ExitCode::FilesMissing);
    EXPECT_EQ(outcome.console, banner() + scene.Progress);
    // The date and the time line are each flushed at once.
    EXPECT_EQ(outcome.flushes, (std::vector<std::string>{banner() + "current date is 06-15-2008\n",
                                                          banner() + "current date is 06-15-2008\n"
                                                                     "current time is 12h 00m 00s\n"}));
    // Comparing the whole map also proves that neither temporary name is left.
    EXPECT_EQ(scene.platform.files, (std::map<std::string, std::string>{{WatchListName, scene.NewList},
                                                                         {ReportName, scene.NewReport}}));
    // The lookups may run ahead on worker threads, in any order.
    std::vector<std::string> lookups;
    std::vector<std::string> others;
    for (const std::string& call : scene.platform.calls) {
        (call.rfind("find", 0) == 0 ? lookups : others).push_back(call);
    }
    std::sort(lookups.begin(), lookups.end());
    EXPECT_EQ(lookups, (std::vector<std::string>{"find /data/gone.log", "find /data/here.log"}));
    // Both new files are synced and closed before the first rename, so neither final name can be
    // given unfinished content. The list moves before the report, and the directory sync comes
    // last because it has to cover both renames.
    EXPECT_EQ(others, (std::vector<std::string>{
                                        "lock",
                                        "open-read fenmar.cfg",
                                        "lock-file fenmar.cfg",
                                        "open-write fenmar.tmp",
                                        "open-write fmreport.tmp",
                                        "lock-file fenmar.tmp",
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

// An empty list gets no stamp line, while a list with an entry but no stamp gets one, as the byte
// order mark test shows. The report is made although no earlier one exists.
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

// The old stamp is from 8:00 on the day of the run, so the miss is not counted again and 3 stays
// 3; only the stamp moves on. The exit code tells what this run missed, not whether a count rose.
TEST(RunTest, SameDayRerunThatMissesAFileStillEndsWithOne) {
    FakePlatform platform;
    platform.files[WatchListName] = stampText(ticksFromCivil(2008, 6, 15, 8, 0, 0)) + "\r\nkept.log 3 10\r\n";
    EXPECT_EQ(run(platform, {"/data"}).code, ExitCode::FilesMissing);
    EXPECT_EQ(platform.files[WatchListName], stampText(platform.ticks) + "\r\nkept.log 3 10\r\n");
    EXPECT_NE(platform.files[ReportName].find(testing::asFileText(testing::missingLine("kept.log", 3))),
              std::string::npos);
}

TEST(RunTest, RejectedArgumentEndsWithTwoAndTouchesNothing) {
    const std::string tooLong(258, 'x');
    for (const char* argument : {"", "x", tooLong.c_str()}) {
        Scene scene;
        RunOutcome outcome = run(scene.platform, {argument});
        EXPECT_EQ(outcome.code, ExitCode::PathLengthInvalid);
        EXPECT_EQ(outcome.console, banner() + "ERROR: Specified path too long or too short.\n");
        // The argument is checked before even the directory lock, which is the first call of a run
        // that goes on.
        EXPECT_TRUE(scene.platform.calls.empty());
        EXPECT_EQ(scene.platform.files[WatchListName], scene.OldList);
    }
}

TEST(RunTest, NewListThatCannotBeCreatedEndsWithThreeBeforeAnyDate) {
    // A list that is missing as well makes no difference: the temporary files are made before its
    // absence is reported, so 3 wins over 4.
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
        // The new report it had made is gone again: nothing of the run is
        // left behind.
        // The list is locked too, also in a directory that is locked.
        std::vector<std::string> calls{"lock", "open-read fenmar.cfg", "lock-file fenmar.cfg",
                                       "open-write fenmar.tmp", "open-write fmreport.tmp", "close fmreport.tmp",
                                       "delete fmreport.tmp"};
        // Index 2 is the list's lock: a list that could not be opened is not locked, though the
        // attempt to open it is still logged.
        if (!listExists) calls.erase(calls.begin() + 2);
        EXPECT_EQ(scene.platform.calls, calls);
        EXPECT_EQ(scene.platform.files.count(NewListName), 0u);
        EXPECT_EQ(scene.platform.files.count(NewReportName), 0u);
        if (listExists) {
            EXPECT_EQ(scene.platform.files[WatchListName], scene.OldList);
        }
        EXPECT_EQ(scene.platform.files[ReportName], OldReport);
    }
}

TEST(RunTest, MissingListEndsWithFourAndRemovesTemporaryFiles) {
    FakePlatform platform;
    // Stale files do not get in the way: the run opens the same names for writing, closes both and
    // then deletes them.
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

    // Unavailable differs from HeldElsewhere: no other run is known to be at work, so this one
    // goes on and gives the full result.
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
    // The mark must come off before the first line is judged. Left on, the comment would no longer
    // begin with its semicolon and would be taken for an entry, as in the last case, where the
    // name is the mark and the semicolon and is written back with -1. That list has no stamp, so
    // one is put in ahead of its entry; the lists without entries get none.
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
        // The last list is left out: there the mark belongs to a name that is looked up, so the
        // console may show it.
        if (c.list.compare(0, mark.size(), mark) == 0) {
            EXPECT_EQ(outcome.console.find(mark), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace fenmar
