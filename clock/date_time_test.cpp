#include "clock/date_time.h"

#include <gtest/gtest.h>

#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

TEST(DateTimeTest, FormatsWithLeadingZeros) {
    CivilTime morning{2008, 3, 1, 9, 5, 3};
    EXPECT_EQ(formatDateString(morning), "03-01-2008");
    EXPECT_EQ(formatTimeString(morning), "09h 05m 03s");

    CivilTime midnight{2008, 12, 31, 0, 0, 0};
    EXPECT_EQ(formatDateString(midnight), "12-31-2008");
    EXPECT_EQ(formatTimeString(midnight), "00h 00m 00s");

    CivilTime evening{2008, 10, 15, 23, 59, 59};
    EXPECT_EQ(formatTimeString(evening), "23h 59m 59s");
}

TEST(DateTimeTest, YearHasAtLeastFourDigits) {
    EXPECT_EQ(formatDateString(CivilTime{12345, 6, 15, 0, 0, 0}), "06-15-12345");
    EXPECT_EQ(formatDateString(CivilTime{999, 6, 15, 0, 0, 0}), "06-15-0999");
}

TEST(DateTimeTest, TakesLocalTime) {
    FakePlatform platform;
    // 23:30 UTC is already the next day at two hours ahead.
    platform.setTime(2008, 2, 29, 23, 30, 7, 0, 120);
    DateAndTime now = takeDateAndTime(platform);
    EXPECT_EQ(now.date, "03-01-2008");
    EXPECT_EQ(now.time, "01h 30m 07s");
}

TEST(DateTimeTest, FallsBackToUtcWithoutLocalTime) {
    FakePlatform platform;
    platform.setTime(2008, 2, 29, 23, 30, 7, 0, 120);
    platform.calendar.localKnown = false;
    DateAndTime now = takeDateAndTime(platform);
    EXPECT_EQ(now.date, "02-29-2008");
    EXPECT_EQ(now.time, "23h 30m 07s");
}

}  // namespace
}  // namespace fenmar
