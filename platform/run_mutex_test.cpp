#include "platform/run_mutex.h"

#include <gtest/gtest.h>

namespace fenmar {
namespace {

// What the system answers for the run's mutex, and what a run and a dry
// run make of it. Another account's run that may not open the mutex finds
// it held, never "no lock to be had", so the run does not go on beside it.
TEST(RunMutexTest, ARefusedMutexIsHeldByAnotherRun) {
    EXPECT_EQ(runLockFrom(MutexOpening::AccessDenied, MutexWait::Failed), DirectoryLock::HeldElsewhere);
    EXPECT_EQ(runLockSeen(MutexOpening::AccessDenied), RunLockState::HeldElsewhere);
}

TEST(RunMutexTest, TheWaitDecidesWhoHasTheMutex) {
    EXPECT_EQ(runLockFrom(MutexOpening::Opened, MutexWait::Signaled), DirectoryLock::Taken);
    EXPECT_EQ(runLockFrom(MutexOpening::Opened, MutexWait::Abandoned), DirectoryLock::Taken);
    EXPECT_EQ(runLockFrom(MutexOpening::Opened, MutexWait::TimedOut), DirectoryLock::HeldElsewhere);
    EXPECT_EQ(runLockFrom(MutexOpening::Opened, MutexWait::Failed), DirectoryLock::Unavailable);
    EXPECT_EQ(runLockFrom(MutexOpening::Failed, MutexWait::Failed), DirectoryLock::Unavailable);
    // Lacking memory or handles now is no system without locks.
    EXPECT_EQ(runLockFrom(MutexOpening::OutOfResources, MutexWait::Failed), DirectoryLock::OutOfResources);
    EXPECT_EQ(runLockSeen(MutexOpening::Opened), RunLockState::HeldElsewhere);
    EXPECT_EQ(runLockSeen(MutexOpening::NotFound), RunLockState::Free);
    EXPECT_EQ(runLockSeen(MutexOpening::Failed), RunLockState::Unknown);
}

}  // namespace
}  // namespace fenmar
