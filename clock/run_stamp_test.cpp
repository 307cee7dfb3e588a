#include "clock/run_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/fake_platform.h"
#include "watchlist/stamp_line.h"

namespace fenmar {
namespace {

std::string stampText(RunStamp stamp) {
    std::string text;
    appendStampText(text, stamp);
    return text;
}

TEST(RunStampTest, TextIsLowHalfColonHighHalf) {
    EXPECT_EQ(stampText(stampFromTicks(4294967296u)), "0:1");
    EXPECT_EQ(ticksFromCivil(2008, 6, 15, 12, 0, 0), 128580048000000000u);
    EXPECT_EQ(stampText(stampFromTicks(128580048000000000u)), "1446912000:29937375");
    EXPECT_EQ(stampText(stampFromTicks(0)), "0:0");
    EXPECT_EQ(stampText(stampFromTicks(UINT64_MAX)), "4294967295:4294967295");
}

TEST(RunStampTest, TextReadsBackToTheSameCount) {
    const std::uint64_t counts[] = {0u, 1u, 4294967295u, 4294967296u, 128580048000000000u,
                                    0x7FFFFFFFFFFFFFFFu, 0x8000000000000000u, UINT64_MAX};
    for (std::uint64_t count : counts) {
        SCOPED_TRACE(count);
        RunStamp written = stampFromTicks(count);
        RunStamp read{7u, 7u};
        ASSERT_TRUE(readStoredStamp(stampText(written), &read));
        EXPECT_EQ((static_cast<std::uint64_t>(read.high) << 32) | read.low, count);
    }
}

TEST(RunStampTest, TakenFromTheSystemClock) {
    FakePlatform platform;
    platform.setTime(2008, 6, 15, 12, 0, 0, 0, 120);
    RunStamp stamp;
    ASSERT_TRUE(takeRunStamp(platform, &stamp));
    // UTC, whatever the local offset.
    EXPECT_EQ(stampText(stamp), "1446912000:29937375");
}

TEST(RunStampTest, UnreadableClockTakesNoStamp) {
    FakePlatform platform;
    platform.clockWorks = false;
    RunStamp stamp{1u, 2u};
    EXPECT_FALSE(takeRunStamp(platform, &stamp));
    EXPECT_EQ(stamp.low, 1u);
    EXPECT_EQ(stamp.high, 2u);
}

}  // namespace
}  // namespace fenmar
