// Runs whose files fail: every write, sync, close, read and rename fault
// the fake platform can inject, and what each leaves in the directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_support.h"

namespace fenmar {
namespace {

const std::string ListNotUpdated = "ERROR: Not able to update config file (.cfg).\n";
const std::string ReportNotMoved = "ERROR: Not able to update report file.\n";
const std::string OldReport = "the report of the run before\r\n";

// A list with a stamp line and a few entries, some found; `entries` more
// lines of filler make it large enough that the new list is written out
// during the loop, not only when it is finished.
std::string makeList(int entries) {
    std::string list = "; feeds\r\n1446912000:29937375\r\nfound.dat 3 10\r\nmissing.dat 2 20\r\nnew.dat\r\n";
    for (int i = 0; i < entries; ++i) list += "filler_" + std::to_string(i) + ".log 0 " + std::to_string(i) + "\r\n";
    return list;
}

using testing::RunOutcome;

void prepare(FakePlatform& platform, const std::string& list) {
    platform.files[WatchListName] = list;
    platform.files[ReportName] = OldReport;
    platform.watched["/opt/fenmar/found.dat"] = FileSize{0, 11};
}

RunOutcome run(FakePlatform& platform) { return testing::runOnFake(platform, {}); }

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool called(const FakePlatform& platform, const std::string& call) {
    return std::find(platform.calls.begin(), platform.calls.end(), call) != platform.calls.end();
}

bool anyRename(const FakePlatform& platform) {
    return std::any_of(platform.calls.begin(), platform.calls.end(),
                       [](const std::string& call) { return call.rfind("rename ", 0) == 0; });
}

// The new list and the new report that a sound run writes for `list`.
struct Expected {
    std::string newList;
    std::string report;
};

Expected soundRun(const std::string& list) {
    FakePlatform platform;
    prepare(platform, list);
    EXPECT_EQ(run(platform).code, ExitCode::FilesMissing);
    return {platform.files[WatchListName], platform.files[ReportName]};
}

// What is left at a temporary name after a failed run.
enum class Left {
    Nothing,    // the name is gone
    SoundFile,  // what a sound run writes there
    Stale,      // the file an earlier run left there
    Anything,   // not looked at
};

// Every fault the fake platform can inject, with the exit code it ends in
// and what it must leave behind: with 5 the list and the report as they
// were, with 6 the new list in place and the old report kept. A list of
// 5000 entries makes the new files far larger than the writers' buffers,
// so that a fault strikes while the loop is still writing.
TEST(RunFaultTest, EveryFaultEndsWithItsCodeAndKeepsWhatMustBeKept) {
    struct Fault {
        const char* what;
        int entries;
        void (*inject)(FakePlatform&);
        ExitCode code;
        bool renameTried;  // the rename of the file that failed was tried
        Left newListLeft;
        Left newReportLeft;
        bool oldReportKept = true;
    };
    using P = FakePlatform&;
    const Fault faults[] = {
        // The new list: the run ends with 5.
        {"list: rename", 3, [](P p) { p.failRenameFrom.insert(NewListName); }, ExitCode::ConfigNotUpdated, true,
         Left::SoundFile, Left::SoundFile},
        {"list: first write, in the loop", 5000, [](P p) { p.writeFaults[NewListName].failWritesAfter = 0; },
         ExitCode::ConfigNotUpdated, false, Left::Anything, Left::SoundFile},
        {"list: write after 50 bytes, in the loop", 5000,
         [](P p) { p.writeFaults[NewListName].failWritesAfter = 50; }, ExitCode::ConfigNotUpdated, false,
         Left::Anything, Left::SoundFile},
        {"list: write after 70000 bytes, the flush at the end", 5000,
         [](P p) { p.writeFaults[NewListName].failWritesAfter = 70000; }, ExitCode::ConfigNotUpdated, false,
         Left::Anything, Left::SoundFile},
        {"list: sync", 3, [](P p) { p.writeFaults[NewListName].failSync = true; }, ExitCode::ConfigNotUpdated, false,
         Left::SoundFile, Left::SoundFile},
        {"list: close", 3, [](P p) { p.writeFaults[NewListName].failClose = true; }, ExitCode::ConfigNotUpdated,
         false, Left::SoundFile, Left::SoundFile},
        {"list: read error", 3, [](P p) { p.failReadsAfter[WatchListName] = 40; }, ExitCode::ConfigNotUpdated, false,
         Left::Anything, Left::Anything},
        {"list: memory runs out", 3, [](P p) { p.memoryRunsOutAfter[WatchListName] = 40; },
         ExitCode::ConfigNotUpdated, false, Left::Anything, Left::Anything},
        {"both new files fail", 3,
         [](P p) {
             p.writeFaults[NewListName].failSync = true;
             p.writeFaults[NewReportName].failWritesAfter = 0;
         },
         ExitCode::ConfigNotUpdated, false, Left::SoundFile, Left::Anything},
        // The new report: the list is replaced all the same, the run ends with 6.
        {"report: rename", 3, [](P p) { p.failRenameFrom.insert(NewReportName); }, ExitCode::ReportNotUpdated, true,
         Left::Nothing, Left::SoundFile},
        {"report: first write, in the loop", 5000, [](P p) { p.writeFaults[NewReportName].failWritesAfter = 0; },
         ExitCode::ReportNotUpdated, false, Left::Nothing, Left::Anything},
        {"report: write after 50 bytes, in the loop", 5000,
         [](P p) { p.writeFaults[NewReportName].failWritesAfter = 50; }, ExitCode::ReportNotUpdated, false,
         Left::Nothing, Left::Anything},
        {"report: write after 70000 bytes, the flush at the end", 5000,
         [](P p) { p.writeFaults[NewReportName].failWritesAfter = 70000; }, ExitCode::ReportNotUpdated, false,
         Left::Nothing, Left::Anything},
        {"report: sync", 3, [](P p) { p.writeFaults[NewReportName].failSync = true; }, ExitCode::ReportNotUpdated,
         false, Left::Nothing, Left::SoundFile},
        {"report: close", 3, [](P p) { p.writeFaults[NewReportName].failClose = true; }, ExitCode::ReportNotUpdated,
         false, Left::Nothing, Left::SoundFile},
        // A stale report of an earlier run is never moved into place.
        {"report: not creatable, a stale one left",
         3,
         [](P p) {
             p.failCreate.insert(NewReportName);
             p.files[NewReportName] = "stale";
         },
         ExitCode::ReportNotUpdated, false, Left::Nothing, Left::Stale},
        {"report: not creatable", 3, [](P p) { p.failCreate.insert(NewReportName); }, ExitCode::ReportNotUpdated,
         false, Left::Nothing, Left::Nothing},
        {"report: a directory in its place",
         3,
         [](P p) {
             p.files.erase(ReportName);
             p.directories.insert(ReportName);
         },
         ExitCode::ReportNotUpdated, true, Left::Nothing, Left::SoundFile, false},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const std::string list = makeList(fault.entries);
        const Expected sound = soundRun(list);
        FakePlatform platform;
        prepare(platform, list);
        fault.inject(platform);
        RunOutcome outcome = run(platform);
        EXPECT_EQ(outcome.code, fault.code);

        if (fault.code == ExitCode::ConfigNotUpdated) {
            EXPECT_TRUE(endsWith(outcome.console, ListNotUpdated)) << outcome.console;
            EXPECT_EQ(outcome.console.find(ReportNotMoved), std::string::npos);
            EXPECT_EQ(platform.files[WatchListName], list);
            EXPECT_EQ(called(platform, "rename fenmar.tmp fenmar.cfg"), fault.renameTried);
            EXPECT_FALSE(called(platform, "rename fmreport.tmp fmreport.txt"));
            if (!fault.renameTried) {
                EXPECT_FALSE(anyRename(platform));
            }
        } else {
            EXPECT_TRUE(endsWith(outcome.console, ReportNotMoved)) << outcome.console;
            EXPECT_EQ(outcome.console.find(ListNotUpdated), std::string::npos);
            EXPECT_EQ(platform.files[WatchListName], sound.newList);
            EXPECT_EQ(called(platform, "rename fmreport.tmp fmreport.txt"), fault.renameTried);
            // The directory is synced after the list's rename all the same.
            EXPECT_TRUE(!platform.calls.empty() && platform.calls.back() == "sync-dir");
        }
        if (fault.oldReportKept) {
            EXPECT_EQ(platform.files[ReportName], OldReport);
        }
        struct Leftover {
            const char* name;
            Left left;
            const std::string& sound;
        };
        for (const Leftover& leftover : {Leftover{NewListName, fault.newListLeft, sound.newList},
                                         Leftover{NewReportName, fault.newReportLeft, sound.report}}) {
            SCOPED_TRACE(leftover.name);
            auto file = platform.files.find(leftover.name);
            bool there = file != platform.files.end();
            switch (leftover.left) {
                case Left::Nothing:
                    EXPECT_FALSE(there);
                    break;
                case Left::SoundFile:
                    EXPECT_TRUE(there && file->second == leftover.sound);
                    break;
                case Left::Stale:
                    EXPECT_TRUE(there && file->second == "stale");
                    break;
                case Left::Anything:
                    break;
            }
        }
    }
}

TEST(RunFaultTest, ReadErrorInTheListRenamesNothing) {
    std::string list = makeList(40);
    long size = static_cast<long>(list.size());
    for (long failAfter : {0L, 1L, 9L, 30L, 57L, size / 2, size - 1, size}) {
        for (std::size_t chunk : {std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE("reads fail after " + std::to_string(failAfter) + " bytes, chunk " + std::to_string(chunk));
            FakePlatform platform;
            prepare(platform, list);
            platform.readChunk = chunk;
            platform.failReadsAfter[WatchListName] = failAfter;
            RunOutcome outcome = run(platform);
            EXPECT_EQ(outcome.code, ExitCode::ConfigNotUpdated);
            EXPECT_TRUE(endsWith(outcome.console, ListNotUpdated));
            EXPECT_FALSE(anyRename(platform));
            EXPECT_EQ(platform.files[WatchListName], list);
            EXPECT_EQ(platform.files[ReportName], OldReport);
        }
    }
}

}  // namespace
}  // namespace fenmar
