// One run at a time, and only a run's own files renamed, against the real
// program and platform: runs with and without the right to read their
// directory, a run of an account that may not read the list, an edit made
// while a run syncs its files, and locks that the file system emulates or
// that cannot be had for want of descriptors or lock records (Linux: the
// fault shim makes what no disk makes on demand).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/other_account.h"
#include "tests/support/process_runner.h"
#include "tests/support/run_checks.h"
#include "tests/support/scratch_dir.h"

namespace fenmar::testing {
namespace {

#ifdef __linux__
const std::string Program = FENMAR_BINARY;
const std::string TempFiles =
    "ERROR: Cannot create temp files. Please check read/write permissions on current directory.\n";
const std::string InUse = "ERROR: Another Fenmar run is using this directory.\n" + TempFiles;
const std::string ListNotUpdated = "ERROR: Not able to update config file (.cfg).\n";
const std::string OldReport = "old report\r\n";

// A list long enough that a run reading it slowly is still going while a
// test starts a second one.
void prepare(const ScratchDir& dir, const std::string& list) {
    dir.write("fenmar.cfg", list);
    dir.write("fmreport.txt", OldReport);
}

ChildSetup withFaults(const std::string& faults) {
    ChildSetup setup;
    setup.faults = faults;
    return setup;
}

// A run that can read the directory (root) locks the directory; one that
// cannot (its owner, in a directory of mode 0333) locks only the list. They
// meet on the list, whichever starts first.
TEST(RunLockTest, RunsWithAndWithoutTheRightToReadTheDirectoryMeet) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and " << Setpriv;
    for (bool ownerFirst : {false, true}) {
        SCOPED_TRACE(ownerFirst ? "the owner first" : "root first");
        ScratchDir dir;
        const std::string old = bigList(40000);
        prepare(dir, old);
        makeWriteOnly(dir);
        ChildSetup slow = withFaults("slow-list=40");
        long first = ownerFirst ? startProgram(Setpriv, asNobody(Program, {dir.str()}), dir.str(), forNobody(slow))
                                : startProgram(Program, {dir.str()}, dir.str(), slow);
        ASSERT_GE(first, 0);
        ASSERT_TRUE(waitForFile(dir, "fenmar.tmp"));
        ProcessResult second = ownerFirst ? runProgram(Program, {dir.str()}, dir.str())
                                          : runProgram(Setpriv, asNobody(Program, {dir.str()}), dir.str());
        EXPECT_EQ(second.exitCode, 3);
        EXPECT_TRUE(endsWith(second.output, InUse)) << second.output;
        EXPECT_EQ(waitProcess(first), 1);
        EXPECT_TRUE(completeNewList(old, dir.read("fenmar.cfg")));
        EXPECT_NE(dir.read("fmreport.txt"), OldReport);
        EXPECT_FALSE(dir.exists("fenmar.tmp"));
        EXPECT_FALSE(dir.exists("fmreport.tmp"));
    }
}

// An account that may not read the list meets no lock: on its way to exit
// 4 it removes the temporary names and makes its own there for a moment,
// while the first run syncs its files. The first run renames none of them:
// the list and the report are the old ones or the first run's, never the
// other account's empty files.
TEST(RunLockTest, RunThatMayNotReadTheListLeavesTheOtherRunsFilesAlone) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and " << Setpriv;
    ScratchDir dir;
    const std::string old = bigList(40);
    prepare(dir, old);
    makeWriteOnly(dir);
    ::chmod((dir / "fenmar.cfg").c_str(), 0600);
    // The first run's two syncs take 1.5 s each; the other account's removals
    // 1.2 s each, so that its files stand at the names when the first run
    // comes to its renames.
    long first = startProgram(Setpriv, asNobody(Program, {dir.str()}), dir.str(),
                              forNobody(withFaults("slow-sync=1500,sync-signal=sync-began")));
    ASSERT_GE(first, 0);
    ASSERT_TRUE(waitForFile(dir, "sync-began"));
    ProcessResult other = runProgram(Setpriv, asAccount(StrangerId, Program, {dir.str()}), dir.str(),
                                     forNobody(withFaults("slow-unlink=1200")));
    EXPECT_EQ(other.exitCode, 4);
    int firstCode = waitProcess(first);
    const std::string list = dir.read("fenmar.cfg");
    EXPECT_TRUE(list == old || completeNewList(old, list)) << list.size() << " bytes";
    if (list == old) {
        EXPECT_EQ(firstCode, 5);
        EXPECT_EQ(dir.read("fmreport.txt"), OldReport);
    } else {
        EXPECT_EQ(firstCode, 1);
        EXPECT_EQ(dir.read("fmreport.txt").compare(0, 22, "MRV Fenmar Report for "), 0);
    }
    struct stat info;
    ASSERT_EQ(::stat((dir / "fenmar.cfg").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, NobodyId);
}

// Another program appends to the list while the run syncs its new files:
// the run sees it after the syncs, right before the renames, and keeps the
// edit.
TEST(RunLockTest, ListAppendedToWhileTheNewFilesAreSyncedIsKept) {
    ScratchDir dir;
    const std::string old = bigList(40);
    prepare(dir, old);
    long run = startProgram(Program, {dir.str()}, dir.str(), withFaults("slow-sync=1000,sync-signal=sync-began"));
    ASSERT_GE(run, 0);
    ASSERT_TRUE(waitForFile(dir, "sync-began"));
    std::ofstream(dir / "fenmar.cfg", std::ios::app | std::ios::binary) << "new.log\r\n";
    EXPECT_EQ(waitProcess(run), 5);
    EXPECT_EQ(dir.read("fenmar.cfg"), old + "new.log\r\n");
    EXPECT_EQ(dir.read("fmreport.txt"), OldReport);
}

// Where flock is emulated by locks on byte ranges (NFS), two runs still
// meet. A lock that cannot be had for want of lock records or descriptors
// is no file system without locks: the run ends with 3 and touches nothing.
TEST(RunLockTest, EmulatedLocksMeetAndLocksThatCannotBeHadEndWithThree) {
    {
        SCOPED_TRACE("locks emulated by byte ranges");
        ScratchDir dir;
        const std::string old = bigList(40000);
        prepare(dir, old);
        long first = startProgram(Program, {dir.str()}, dir.str(), withFaults("flock-nfs,slow-list=40"));
        ASSERT_GE(first, 0);
        ASSERT_TRUE(waitForFile(dir, "fenmar.tmp"));
        ProcessResult second = runProgram(Program, {dir.str()}, dir.str(), withFaults("flock-nfs"));
        EXPECT_EQ(second.exitCode, 3);
        EXPECT_TRUE(endsWith(second.output, InUse)) << second.output;
        EXPECT_EQ(waitProcess(first), 1);
        EXPECT_TRUE(completeNewList(old, dir.read("fenmar.cfg")));
    }
    for (const char* fault : {"flock-enolck", "dup-emfile"}) {
        SCOPED_TRACE(fault);
        ScratchDir dir;
        const std::string old = bigList(10);
        prepare(dir, old);
        ProcessResult run = runProgram(Program, {dir.str()}, dir.str(), withFaults(fault));
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_TRUE(endsWith(run.output, TempFiles)) << run.output;
        EXPECT_EQ(dir.read("fenmar.cfg"), old);
        EXPECT_EQ(dir.read("fmreport.txt"), OldReport);
        EXPECT_FALSE(dir.exists("fenmar.tmp"));
        EXPECT_FALSE(dir.exists("fmreport.tmp"));
    }
}
#endif  // __linux__

}  // namespace
}  // namespace fenmar::testing
