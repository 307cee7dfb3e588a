#include "check/missing_count.h"

#include <limits>

namespace fenmar {

namespace {
// After this many days without a run, a file that was there last time is
// only known to be missing for "at least" this many days.
constexpr std::int32_t LongAbsenceDays = 30;

std::int32_t clampToInt32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
}  // namespace


std::int32_t nextMissingCount(EntryShape shape, std::int32_t counter, const DayValues& days) {
    if (days.sameDayRerun && counter != 0) return counter;
    std::int64_t step = days.elapsedKnown && days.elapsedDays >= 1 ? days.elapsedDays : 1;
    std::int64_t count = counter;
    if (count < 0) return clampToInt32(count - step);
    if (!days.elapsedKnown) return clampToInt32(-(count + 1));
    if (shape == EntryShape::FullEntry && count == 0 && days.elapsedDays > LongAbsenceDays) return -LongAbsenceDays;
    return clampToInt32(count + step);
}

}  // namespace fenmar
