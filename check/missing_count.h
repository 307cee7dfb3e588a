// Missing-day counters and the size recorded for a found file.
#ifndef FENMAR_CHECK_MISSING_COUNT_H
#define FENMAR_CHECK_MISSING_COUNT_H

#include <cstdint>

#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "watchlist/entry_line.h"

namespace fenmar {

// The new counter of a full or name-and-counter entry whose file was not
// found. A positive counter counts missed days; a negative one is a lower
// bound. The result stops at the bounds of a signed 32-bit number.
std::int32_t nextMissingCount(EntryShape shape, std::int32_t counter, const DayValues& days);

}  // namespace fenmar

#endif
