#include "platform/directory_checks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace fenmar {
namespace {

// The directory that every prefix names, as the test sets it, and how
// often it was asked.
std::atomic<std::uint64_t> named{1};
std::atomic<int> asked{0};

bool identifyForTest(const char*, FileIdentity& identity) {
    ++asked;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    identity = FileIdentity{7, named.load()};
    return true;
}

// One look serves every answer given before it began, on any thread, and
// none given after; a look that finds another directory confirms nothing.
TEST(DirectoryChecksTest, OneLookServesEveryEarlierAnswer) {
    DirectoryChecks checks(identifyForTest);
    const FileIdentity first{7, 1};
    auto answered = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    std::atomic<int> confirmed{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (checks.confirm("/data/", first, answered)) ++confirmed;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(confirmed, 8);
    EXPECT_LE(checks.looks(), 2u);  // the first, and at most one that a late comer could not wait for
    std::uint64_t looks = checks.looks();
    EXPECT_TRUE(checks.confirm("/data/", first, answered));
    EXPECT_EQ(checks.looks(), looks);

    named = 2;
    // An answer given after the last look needs a new one, which sees the
    // other directory; so does every later answer, while earlier ones
    // stand on the look they had.
    EXPECT_FALSE(checks.confirm("/data/", first, std::chrono::steady_clock::now()));
    EXPECT_EQ(checks.looks(), looks + 1);
    EXPECT_TRUE(checks.confirm("/data/", FileIdentity{7, 2}, answered));
    EXPECT_TRUE(checks.confirm("/other/", FileIdentity{7, 2}, answered));
    EXPECT_EQ(checks.looks(), looks + 2);
    named = 1;
}

}  // namespace
}  // namespace fenmar
