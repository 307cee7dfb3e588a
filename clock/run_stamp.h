// The run stamp: the UTC instant of a run as a FILETIME, 100-ns ticks since
// 1601-01-01 00:00 UTC in two unsigned 32-bit halves. Its text in the watch
// list is watchlist/stamp_line.h's.
#ifndef FENMAR_CLOCK_RUN_STAMP_H
#define FENMAR_CLOCK_RUN_STAMP_H

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace fenmar {

struct RunStamp {
    std::uint32_t low = 0;   // dwLowDateTime
    std::uint32_t high = 0;  // dwHighDateTime
};

RunStamp stampFromTicks(std::uint64_t ticks);

// Reads the system clock; none when it cannot be read.
std::optional<RunStamp> takeRunStamp(Platform& platform);

}  // namespace fenmar

#endif
