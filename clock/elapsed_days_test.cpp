#include "clock/elapsed_days.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

struct Moment {
    int year, month, day, hour, minute, second, millisecond;
};

RunStamp stampAt(const Moment& m) {
    return stampFromTicks(ticksFromCivil(m.year, m.month, m.day, m.hour, m.minute, m.second, m.millisecond));
}

struct DayCase {
    const char* what;
    Moment previous;
    Moment now;
    bool known;
    std::int32_t days;
};

// Day boundaries are 00:00 UTC; a new stamp exactly on a midnight still
// belongs to the day that ends there.
const DayCase DayCases[] = {
    {"same day, later", {2008, 6, 15, 8, 0, 0, 0}, {2008, 6, 15, 17, 0, 0, 0}, true, 0},
    {"across one midnight by minutes", {2008, 6, 14, 23, 59, 0, 0}, {2008, 6, 15, 0, 1, 0, 0}, true, 1},
    {"exactly 24 hours", {2008, 6, 14, 10, 0, 0, 0}, {2008, 6, 15, 10, 0, 0, 0}, true, 1},
    {"new stamp exactly at midnight", {2008, 6, 14, 10, 0, 0, 0}, {2008, 6, 15, 0, 0, 0, 0}, true, 0},
    {"one millisecond after midnight", {2008, 6, 14, 10, 0, 0, 0}, {2008, 6, 15, 0, 0, 0, 1}, true, 1},
    {"last millisecond to midnight", {2008, 6, 14, 23, 59, 59, 999}, {2008, 6, 15, 0, 0, 0, 0}, true, 0},
    {"two midnights", {2008, 6, 13, 23, 59, 0, 0}, {2008, 6, 15, 0, 1, 0, 0}, true, 2},
    {"a month", {2008, 6, 1, 12, 0, 0, 0}, {2008, 7, 2, 12, 0, 0, 0}, true, 31},
    {"clock set back within the day", {2008, 6, 15, 17, 0, 0, 0}, {2008, 6, 15, 8, 0, 0, 0}, true, 0},
    {"clock set back across midnight", {2008, 6, 15, 1, 0, 0, 0}, {2008, 6, 14, 23, 0, 0, 0}, false, 0},
    {"same instant on a midnight", {2008, 6, 15, 0, 0, 0, 0}, {2008, 6, 15, 0, 0, 0, 0}, false, 0},
    {"stored stamp 0:0", {1601, 1, 1, 0, 0, 0, 0}, {2008, 6, 15, 12, 0, 0, 0}, true, 148819},
    // Local 01:30 and 10:00 of one date at two hours ahead of UTC.
    {"across a UTC midnight within a local day", {2008, 6, 14, 23, 30, 0, 0}, {2008, 6, 15, 8, 0, 0, 0}, true, 1},
    // Local 23:00 and 01:30 of the next date at two hours ahead of UTC.
    {"within a UTC day across a local midnight", {2008, 6, 15, 21, 0, 0, 0}, {2008, 6, 15, 23, 30, 0, 0}, true, 0},
    {"leap day counted", {2008, 2, 28, 12, 0, 0, 0}, {2008, 3, 1, 12, 0, 0, 0}, true, 2},
};

TEST(CountElapsedDaysTest, CountsUtcMidnights) {
    for (const DayCase& c : DayCases) {
        SCOPED_TRACE(c.what);
        ElapsedDays result = countElapsedDays(stampAt(c.previous), stampAt(c.now));
        EXPECT_EQ(result.known, c.known);
        EXPECT_EQ(result.days, c.days);
    }
}

TEST(CountElapsedDaysTest, StampZeroIsTheFirstDay) {
    RunStamp zero{0, 0};
    EXPECT_EQ(stampAt({1601, 1, 1, 0, 0, 0, 0}).low, 0u);
    EXPECT_EQ(stampAt({1601, 1, 1, 0, 0, 0, 0}).high, 0u);
    ElapsedDays sameInstant = countElapsedDays(zero, zero);
    EXPECT_FALSE(sameInstant.known);
    ElapsedDays firstTick = countElapsedDays(zero, RunStamp{1, 0});
    EXPECT_TRUE(firstTick.known);
    EXPECT_EQ(firstTick.days, 0);
}

struct ExtremeCase {
    const char* what;
    RunStamp stored;
    RunStamp now;
    bool known;
    std::int32_t days;
};

const RunStamp Noon15June2008{1446912000u, 29937375u};
const RunStamp LargestCount{0xFFFFFFFFu, 0x7FFFFFFFu};
const RunStamp SmallestCount{0u, 0x80000000u};

// Stored stamps with the high bit set are negative counts. Those whose day
// starts below the smallest signed 64-bit count are unknown; everything
// else is counted exactly, without overflow, to the extremes.
const ExtremeCase ExtremeCases[] = {
    {"smallest count", SmallestCount, Noon15June2008, false, 0},
    {"last stamp whose day start does not fit", {2070527999u, 2147483671u}, Noon15June2008, false, 0},
    {"lowest day start that fits", {2070528000u, 2147483671u}, Noon15June2008, true, 10824018},
    {"top of high half 2147483671", {0xFFFFFFFFu, 2147483671u}, Noon15June2008, true, 10824018},
    {"high half 2147483672", {0u, 2147483672u}, Noon15June2008, true, 10824018},
    {"lowest day start to the largest count", {2070528000u, 2147483671u}, LargestCount, true, 21350398},
    {"lowest day start to the smallest count", {2070528000u, 2147483671u}, SmallestCount, false, 0},
    {"stored -1 tick, now 0", {0xFFFFFFFFu, 0xFFFFFFFFu}, {0u, 0u}, true, 0},
    {"stored -1 tick, now 2008", {0xFFFFFFFFu, 0xFFFFFFFFu}, Noon15June2008, true, 148820},
    {"stored -2^32 ticks, now 2008", {0u, 0xFFFFFFFFu}, Noon15June2008, true, 148820},
    {"stored 0, now the largest count", {0u, 0u}, LargestCount, true, 10675199},
    {"stored 0, now the smallest count", {0u, 0u}, SmallestCount, false, 0},
    {"stored 0, now -1 tick", {0u, 0u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, false, 0},
    {"stored the largest count, now 2008", LargestCount, Noon15June2008, false, 0},
    {"stored the largest count, now the same", LargestCount, LargestCount, true, 0},
    {"stored the largest count, now the smallest", LargestCount, SmallestCount, false, 0},
};

TEST(CountElapsedDaysTest, ExtremeStampsNeverOverflow) {
    for (const ExtremeCase& c : ExtremeCases) {
        SCOPED_TRACE(c.what);
        ElapsedDays result = countElapsedDays(c.stored, c.now);
        EXPECT_EQ(result.known, c.known);
        EXPECT_EQ(result.days, c.days);
    }
}

TEST(CountElapsedDaysTest, HighHalvesWhoseDayStartDoesNotFitAreUnknown) {
    for (std::uint32_t high = 2147483648u; high <= 2147483671u; ++high) {
        SCOPED_TRACE(high);
        EXPECT_FALSE(countElapsedDays(RunStamp{0u, high}, Noon15June2008).known);
        EXPECT_FALSE(countElapsedDays(RunStamp{0u, high}, LargestCount).known);
        if (high < 2147483671u) {
            EXPECT_FALSE(countElapsedDays(RunStamp{0xFFFFFFFFu, high}, LargestCount).known);
        }
    }
}

TEST(DayValuesTest, FollowTheComputation) {
    DayValues none = dayValuesFrom(ElapsedDays{});
    EXPECT_FALSE(none.elapsedKnown);
    EXPECT_EQ(none.elapsedDays, 0);
    EXPECT_FALSE(none.sameDayRerun);

    DayValues sameDay = dayValuesFrom(ElapsedDays{true, 0});
    EXPECT_TRUE(sameDay.elapsedKnown);
    EXPECT_EQ(sameDay.elapsedDays, 0);
    EXPECT_TRUE(sameDay.sameDayRerun);

    DayValues later = dayValuesFrom(ElapsedDays{true, 3});
    EXPECT_TRUE(later.elapsedKnown);
    EXPECT_EQ(later.elapsedDays, 3);
    EXPECT_FALSE(later.sameDayRerun);

    // An unknown answer never carries a day count into the run.
    DayValues unknown = dayValuesFrom(ElapsedDays{false, 5});
    EXPECT_FALSE(unknown.elapsedKnown);
    EXPECT_EQ(unknown.elapsedDays, 0);
    EXPECT_FALSE(unknown.sameDayRerun);
}

}  // namespace
}  // namespace fenmar
