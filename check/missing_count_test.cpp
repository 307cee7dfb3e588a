#include "check/missing_count.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "check/entry_outcome.h"
#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

constexpr std::int32_t Max32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t Min32 = std::numeric_limits<std::int32_t>::min();

DayValues sameDayRerun() { return DayValues{true, 0, true}; }
DayValues elapsed(std::int32_t days) { return DayValues{true, days, false}; }
DayValues unknown() { return DayValues{false, 0, false}; }

struct CounterCase {
    const char* what;
    DayValues days;
    std::int32_t before;
    std::int32_t fullAfter;
    std::int32_t nameAndCounterAfter;
};

// Every combination of run-wide values a run can produce, for both shapes
// that carry a counter.
TEST(NextMissingCountTest, FollowsTheCounterRulesForEveryKindOfRun) {
    const CounterCase cases[] = {
        {"rerun keeps a positive counter", sameDayRerun(), 3, 3, 3},
        {"rerun keeps a negative counter", sameDayRerun(), -4, -4, -4},
        {"rerun after a find counts one day", sameDayRerun(), 0, 1, 1},
        {"one day after a find", elapsed(1), 0, 1, 1},
        {"thirty days after a find", elapsed(30), 0, 30, 30},
        {"thirty-one days after a find", elapsed(31), 0, -30, 31},
        {"forty days after a find", elapsed(40), 0, -30, 40},
        {"positive counter grows by the days", elapsed(3), 1, 4, 4},
        {"positive counter, long absence", elapsed(41), 5, 46, 46},
        {"negative counter falls by the days", elapsed(1), -5, -6, -6},
        {"negative counter, long absence", elapsed(41), -30, -71, -71},
        {"unknown days after a find", unknown(), 0, -1, -1},
        {"unknown days, positive counter", unknown(), 2, -3, -3},
        {"unknown days, counter four", unknown(), 4, -5, -5},
        {"unknown days, negative counter", unknown(), -5, -6, -6},
        // Counters from a hand-edited list stop at the 32-bit bounds.
        {"largest counter missed again", elapsed(1), Max32, Max32, Max32},
        {"smallest counter missed again", elapsed(1), Min32, Min32, Min32},
        {"huge step on a positive counter", elapsed(Max32), 5, Max32, Max32},
        {"huge step on a negative counter", elapsed(Max32), -5, Min32, Min32},
        {"huge step after a find", elapsed(Max32), 0, -30, Max32},
        {"largest counter, unknown days", unknown(), Max32, Min32, Min32},
        {"smallest counter, unknown days", unknown(), Min32, Min32, Min32},
    };
    for (const CounterCase& c : cases) {
        EXPECT_EQ(nextMissingCount(EntryShape::FullEntry, c.before, c.days), c.fullAfter) << c.what;
        EXPECT_EQ(nextMissingCount(EntryShape::NameAndCounter, c.before, c.days), c.nameAndCounterAfter) << c.what;
    }
}

// A found file's size is recorded whole, from the two halves the Windows
// search gives to all 64 bits.
TEST(FoundSizeTest, RecordsBothHalvesWhole) {
    const FileSize halves[] = {{0, 0}, {0, 20992}, {0, 4294967295u}, {1, 0}, {1, 123456}, {25, 0},
                               {4294967295u, 4294967295u}};
    const std::uint64_t whole[] = {0u, 20992u, 4294967295u, 4294967296u, 4295090752u, 107374182400u,
                                   18446744073709551615u};
    for (std::size_t i = 0; i < sizeof halves / sizeof halves[0]; ++i) {
        WatchEntry entry;
        entry.counter = 0;
        entry.size = 0;
        EntryOutcome outcome = decideEntry(entry, EntryShape::FullEntry, true, halves[i], DayValues{true, 1, false});
        EXPECT_EQ(outcome.recordedSize, whole[i]);
    }
}

}  // namespace
}  // namespace fenmar
