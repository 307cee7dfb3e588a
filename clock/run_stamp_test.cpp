#include "clock/run_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

TEST(RunStampTest, HalvesOfTheTickCount) {
    const struct {
        std::uint64_t ticks;
        std::uint32_t low, high;
    } cases[] = {
        {0u, 0u, 0u},
        {4294967296u, 0u, 1u},
        {128580048000000000u, 1446912000u, 29937375u},
        {UINT64_MAX, 4294967295u, 4294967295u},
    };
    for (const auto& c : cases) {
        RunStamp stamp = stampFromTicks(c.ticks);
        EXPECT_EQ(stamp.low, c.low) << c.ticks;
        EXPECT_EQ(stamp.high, c.high) << c.ticks;
    }
}

TEST(RunStampTest, TakenFromTheSystemClock) {
    FakePlatform platform;
    platform.setTime(2008, 6, 15, 12, 0, 0, 0, 120);
    EXPECT_EQ(ticksFromCivil(2008, 6, 15, 12, 0, 0), 128580048000000000u);
    std::optional<RunStamp> stamp = takeRunStamp(platform);
    ASSERT_TRUE(stamp);
    // UTC, whatever the local offset.
    EXPECT_EQ(stamp->low, 1446912000u);
    EXPECT_EQ(stamp->high, 29937375u);
}

TEST(RunStampTest, UnreadableClockTakesNoStamp) {
    FakePlatform platform;
    platform.clockWorks = false;
    EXPECT_FALSE(takeRunStamp(platform));
}

}  // namespace
}  // namespace fenmar
