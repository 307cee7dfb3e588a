#include "platform/background_sync.h"

#include <gtest/gtest.h>

#include <atomic>

namespace fenmar {
namespace {

struct CountingSync {
    std::atomic<int>* calls;
    bool works;
    bool operator()() const {
        calls->fetch_add(1);
        return works;
    }
};

TEST(BackgroundSyncTest, SyncsOnlyOnceAStepHasBeenWritten) {
    std::atomic<int> calls{0};
    BackgroundSync<CountingSync> background(CountingSync{&calls, true});
    background.wrote(BackgroundSync<CountingSync>::Step - 1);
    EXPECT_TRUE(background.stop());
    EXPECT_EQ(calls.load(), 0);  // a short file is synced at the end only
}

// The system reports a failed write to one sync only: a failure seen by
// a background sync must reach the writer's last sync, or a file that did
// not reach the disk would pass for sound.
TEST(BackgroundSyncTest, AFailedBackgroundSyncIsReportedAtTheEnd) {
    for (bool works : {true, false}) {
        std::atomic<int> calls{0};
        BackgroundSync<CountingSync> background(CountingSync{&calls, works});
        background.wrote(BackgroundSync<CountingSync>::Step);
        // The thread may not have made the sync before it is stopped: wait
        // for it, as a writer would only go on writing meanwhile.
        while (calls.load() == 0) std::this_thread::yield();
        EXPECT_EQ(background.stop(), works);
        EXPECT_EQ(background.stop(), works);  // and it stays reported
    }
}

}  // namespace
}  // namespace fenmar
