// Runs whose files fail: every write, sync, close, read and rename fault
// the fake platform can inject, and what each leaves in the directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// The position of `call` in the platform's log, or -1.
long position(const FakePlatform& platform, const std::string& call) {
    auto found = std::find(platform.calls.begin(), platform.calls.end(), call);
    return found == platform.calls.end() ? -1 : static_cast<long>(found - platform.calls.begin());
}

// Runs that meet another writer of the list or another run, with every
// kind of lock the directory allows, and a directory sync that fails: what
// each ends with and leaves in "fenmar.cfg".
TEST(RunFaultTest, OtherWritersAndLocksEndWithTheirCodeAndKeepTheList) {
    const std::string list = makeList(300);
    const std::string edited = "; saved by an editor\r\n";
    const Expected sound = soundRun(list);
    enum class Lists { Old, New, Edited, Emptied };
    struct Case {
        const char* what;
        std::function<void(FakePlatform&)> inject;
        ExitCode code;
        Lists left;
        bool reportMoved;
    };
    using P = FakePlatform&;
    // Halfway through the list, another program does `change`.
    auto midway = [&list](std::function<void(FakePlatform&)> change) {
        return [&list, change](P p) {
            p.readChunk = 512;
            p.onRead = [&p, &list, change, done = false](const std::string& name, std::size_t at) mutable {
                if (done || name != WatchListName || at < list.size() / 2) return;
                done = true;
                change(p);
            };
        };
    };
    const Case cases[] = {
        {"the directory locked", [](P) {}, ExitCode::FilesMissing, Lists::New, true},
        {"the list locked instead", [](P p) { p.lock = DirectoryLock::Unavailable; }, ExitCode::FilesMissing,
         Lists::New, true},
        {"no lock at all", [](P p) { p.lock = p.fileLock = DirectoryLock::Unavailable; }, ExitCode::FilesMissing,
         Lists::New, true},
        {"the list locked by another run",
         [](P p) {
             p.lock = DirectoryLock::Unavailable;
             p.fileLock = DirectoryLock::HeldElsewhere;
         },
         ExitCode::TempFilesNotCreated, Lists::Old, false},
        // Another run renamed its new list over the name between the open
        // and the lock: the list is opened and locked again, and that one
        // is read.
        {"the list replaced before it was locked",
         [&edited](P p) {
             p.lock = DirectoryLock::Unavailable;
             p.onLockFile = [&p, &edited, done = false](const std::string& name) mutable {
                 if (done || name != WatchListName) return;
                 done = true;
                 p.replace(WatchListName, edited);
             };
         },
         ExitCode::NoFilesMissing, Lists::Edited, true},
        // Without any lock only the run's own files are renamed.
        {"no lock, and another run's new list in place of this one's",
         [&](P p) {
             p.lock = p.fileLock = DirectoryLock::Unavailable;
             midway([](P q) { q.replace(NewListName, "another run's"); })(p);
         },
         ExitCode::ConfigNotUpdated, Lists::Old, false},
        {"no lock, and another run's new report in place of this one's",
         [&](P p) {
             p.lock = p.fileLock = DirectoryLock::Unavailable;
             midway([](P q) { q.replace(NewReportName, "another run's"); })(p);
         },
         ExitCode::ConfigNotUpdated, Lists::Old, false},
        // Locked or not, only the run's own files are renamed: a run that
        // may not read the list meets no lock on its way to its exit.
        {"the list locked, and another run's new report in place of this one's",
         [&](P p) {
             p.lock = DirectoryLock::Unavailable;
             midway([](P q) { q.replace(NewReportName, "another run's"); })(p);
         },
         ExitCode::ReportNotUpdated, Lists::New, false},
        {"the directory locked, and another run's new list in place of this one's",
         midway([](P q) { q.replace(NewListName, "another run's"); }), ExitCode::ConfigNotUpdated, Lists::Old,
         false},
        {"the directory locked, and another run's new report in place of this one's",
         midway([](P q) { q.replace(NewReportName, "another run's"); }), ExitCode::ReportNotUpdated, Lists::New,
         false},
        // A run that may not read the directory holds only the list: one
        // that holds the directory meets it there.
        {"the directory locked, the list locked by another run", [](P p) { p.fileLock = DirectoryLock::HeldElsewhere; },
         ExitCode::TempFilesNotCreated, Lists::Old, false},
        // No lock for lack of descriptors or memory is no lock to go on
        // without.
        {"the directory's lock out of resources", [](P p) { p.lock = DirectoryLock::OutOfResources; },
         ExitCode::TempFilesNotCreated, Lists::Old, false},
        {"the list's lock out of resources", [](P p) { p.fileLock = DirectoryLock::OutOfResources; },
         ExitCode::TempFilesNotCreated, Lists::Old, false},
        // An edit made while the new files are synced is seen.
        {"the list appended to while the new files are synced",
         [](P p) {
             p.onSync = [&p](const std::string& name) {
                 if (name == NewReportName) p.files[WatchListName] += "new.log\r\n";
             };
         },
         ExitCode::ConfigNotUpdated, Lists::Old, false},
        // The list changed while it was read.
        {"the list emptied in place", midway([](P q) {
             q.files[WatchListName].clear();
             q.touch(WatchListName);
         }),
         ExitCode::ConfigNotUpdated, Lists::Emptied, false},
        {"the list rewritten in place, same size", midway([](P q) { q.touch(WatchListName); }),
         ExitCode::ConfigNotUpdated, Lists::Old, false},
        {"the list appended to", midway([](P q) { q.files[WatchListName] += "new.log\r\n"; }),
         ExitCode::ConfigNotUpdated, Lists::Old, false},
        {"the list saved by a rename over it", midway([&edited](P q) { q.replace(WatchListName, edited); }),
         ExitCode::ConfigNotUpdated, Lists::Edited, false},
        // The renames are made but not known to be on the disk.
        {"the directory sync fails", [](P p) { p.failDirectorySync = true; }, ExitCode::ConfigNotUpdated, Lists::New,
         true},
        {"the directory sync fails, the report is not moved",
         [](P p) {
             p.failDirectorySync = true;
             p.failRenameFrom.insert(NewReportName);
         },
         ExitCode::ConfigNotUpdated, Lists::New, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform platform;
        prepare(platform, list);
        c.inject(platform);
        RunOutcome outcome = run(platform);
        EXPECT_EQ(outcome.code, c.code);
        switch (c.left) {
            case Lists::Old: {
                std::string old = list;  // appended to, it keeps what it was
                if (platform.files[WatchListName].size() > old.size()) old += "new.log\r\n";
                EXPECT_EQ(platform.files[WatchListName], old);
                break;
            }
            case Lists::New:
                EXPECT_EQ(platform.files[WatchListName], sound.newList);
                break;
            case Lists::Edited:
                if (c.code == ExitCode::NoFilesMissing) {
                    EXPECT_EQ(platform.files[WatchListName].compare(0, edited.size(), edited), 0);
                } else {
                    EXPECT_EQ(platform.files[WatchListName], edited);
                }
                break;
            case Lists::Emptied:
                EXPECT_EQ(platform.files[WatchListName], "");
                break;
        }
        EXPECT_EQ(platform.files[ReportName] != OldReport, c.reportMoved);
        if (c.code == ExitCode::ConfigNotUpdated) {
            EXPECT_TRUE(endsWith(outcome.console, ListNotUpdated)) << outcome.console;
            EXPECT_EQ(outcome.console.find(ReportNotMoved) != std::string::npos,
                      c.left == Lists::New && !c.reportMoved);
        }
        if (c.code == ExitCode::TempFilesNotCreated) {
            const bool held = platform.lock == DirectoryLock::HeldElsewhere ||
                              platform.fileLock == DirectoryLock::HeldElsewhere;
            EXPECT_TRUE(endsWith(outcome.console, std::string(held ? "ERROR: Another Fenmar run is using this "
                                                                     "directory.\n"
                                                                   : "") +
                                                      "ERROR: Cannot create temp files. Please check read/write "
                                                      "permissions on current directory.\n"))
                << outcome.console;
            EXPECT_EQ(position(platform, "open-write fenmar.tmp"), -1);
        }
        // The list's lock comes before any temporary file is made, and the
        // new list's before its rename, whatever the directory's lock.
        long listLocked = position(platform, "lock-file fenmar.cfg");
        if (c.code != ExitCode::TempFilesNotCreated) {
            EXPECT_GE(listLocked, 0);
            EXPECT_LT(listLocked, position(platform, "open-write fenmar.tmp"));
            long newListLocked = position(platform, "lock-file fenmar.tmp");
            EXPECT_EQ(newListLocked >= 0, platform.fileLock == DirectoryLock::Taken);
            if (newListLocked >= 0 && c.left == Lists::New) {
                EXPECT_LT(newListLocked, position(platform, "rename fenmar.tmp fenmar.cfg"));
            }
        }
    }
}

}  // namespace
}  // namespace fenmar
