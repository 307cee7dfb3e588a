#include "platform/kept_directories.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace fenmar {
namespace {

// A file system of the test's: every prefix names directory {1, named};
// openings fail while `failing` is set, and take a moment, so that threads
// asking at once meet.
std::atomic<int> opened{0};
std::atomic<int> closed{0};
std::atomic<int> looks{0};
std::atomic<bool> failing{false};
std::atomic<std::uint64_t> named{1};
std::atomic<int> nextFd{100};

int openForTest(const char*, FileIdentity& identity, bool& local) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    local = false;
    if (failing) return -1;
    ++opened;
    identity = FileIdentity{1, named.load()};
    return nextFd++;
}
void closeForTest(int) { ++closed; }
bool identifyForTest(const char*, FileIdentity& identity) {
    ++looks;
    identity = FileIdentity{1, named.load()};
    return true;
}

struct KeptDirectoriesTest : testing::Test {
    void SetUp() override {
        opened = 0;
        closed = 0;
        looks = 0;
        failing = false;
        named = 1;
    }
};

// Threads looking up under one prefix at once share one opening of it,
// made once; one that cannot be made leaves them to the joined paths and
// is tried again by the next.
TEST_F(KeptDirectoriesTest, ThreadsShareOneOpeningPerPrefix) {
    KeptDirectories kept(openForTest, closeForTest, identifyForTest);
    std::vector<std::thread> threads;
    std::vector<KeptDirectories::Use> uses(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] { uses[i] = kept.acquire("/share/a/", 4); });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(opened, 1);
    for (const auto& use : uses) {
        EXPECT_EQ(use.fd, uses[0].fd);
        EXPECT_TRUE(use.kept == uses[0].kept);
        kept.release(use, false);
    }
    EXPECT_TRUE(kept.stillOpen(uses[0].kept.opening));

    failing = true;
    KeptDirectories::Use none = kept.acquire("/share/b/", 1);
    EXPECT_EQ(none.fd, -1);
    kept.release(none, false);
    failing = false;
    KeptDirectories::Use later = kept.acquire("/share/b/", 1);
    EXPECT_GE(later.fd, 0);
    kept.release(later, false);
    kept.closeAll();
    EXPECT_EQ(kept.openNow(), 0);
    EXPECT_EQ(closed, opened);
}

// A thread alone keeps one directory (a serial run needs no more); each
// thread that looks up allows one more, up to the prefixes it looks in.
// Closing one that gave answers to confirm looks at its prefix first, and
// that look confirms the answers given before it.
TEST_F(KeptDirectoriesTest, KeepsOnePerThreadAndLooksBeforeClosing) {
    KeptDirectories kept(openForTest, closeForTest, identifyForTest);
    KeptDirectories::Use first = kept.acquire("/share/a/", 1);
    kept.release(first, true);
    KeptDirectories::Use second = kept.acquire("/share/b/", 1);
    kept.release(second, false);
    EXPECT_EQ(kept.openNow(), 1);
    EXPECT_FALSE(kept.stillOpen(first.kept.opening));
    EXPECT_EQ(looks, 1);
    EXPECT_TRUE(kept.confirmedAtClose(first.kept.opening));
    EXPECT_FALSE(kept.confirmedAtClose(second.kept.opening));

    std::thread other([&] {
        KeptDirectories::Use use = kept.acquire("/share/c/", 1);
        kept.release(use, false);
    });
    other.join();
    EXPECT_EQ(kept.openNow(), 2);
    KeptDirectories::Use again = kept.acquire("/share/b/", 1);
    EXPECT_TRUE(again.kept == second.kept);
    kept.release(again, false);

    // Closed when the run goes serial; counted afresh after.
    kept.closeAll();
    EXPECT_EQ(kept.openNow(), 0);
    for (const char* prefix : {"/share/a/", "/share/b/", "/share/c/"}) {
        KeptDirectories::Use use = kept.acquire(prefix, 1);
        kept.release(use, false);
    }
    EXPECT_EQ(kept.openNow(), 1);
}

// An opening whose prefix names another directory now is opened afresh
// for the next lookups, and closed once the last one holding it is done;
// so is one that has served its share of lookups.
TEST_F(KeptDirectoriesTest, RetiredAndWornOpeningsAreOpenedAfresh) {
    KeptDirectories kept(openForTest, closeForTest, identifyForTest);
    KeptDirectories::Use old = kept.acquire("/share/a/", 1);
    named = 2;
    kept.retire(old.kept.opening);
    EXPECT_TRUE(kept.stillOpen(old.kept.opening));  // still held
    std::thread other([&] {
        KeptDirectories::Use fresh = kept.acquire("/share/a/", 1);
        EXPECT_TRUE(fresh.kept != old.kept);
        EXPECT_EQ(fresh.kept.identity.file, 2u);
        kept.release(fresh, false);
    });
    other.join();
    kept.release(old, false);
    EXPECT_FALSE(kept.stillOpen(old.kept.opening));

    std::set<std::uint64_t> openings;
    for (std::size_t i = 0; i < 3 * KeptDirectories::KeptUses / 100; ++i) {
        KeptDirectories::Use use = kept.acquire("/share/a/", 100);
        openings.insert(use.kept.opening);
        kept.release(use, false);
    }
    EXPECT_EQ(openings.size(), 3u);
}

// A look at a prefix waits for the lookups under way through its opening
// (so that it serves them too), up to its deadline.
TEST_F(KeptDirectoriesTest, SettleWaitsForTheLookupsUnderWay) {
    KeptDirectories kept(openForTest, closeForTest, identifyForTest);
    KeptDirectories::Use held = kept.acquire("/share/a/", 1);
    auto begun = std::chrono::steady_clock::now();
    kept.settle(held.kept.opening, begun + std::chrono::milliseconds(20));
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(20));
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kept.release(held, false);
    });
    begun = std::chrono::steady_clock::now();
    kept.settle(held.kept.opening, begun + std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
    other.join();
}

}  // namespace
}  // namespace fenmar
