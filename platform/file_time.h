// The system time as a FILETIME: 100-ns ticks since 1601-01-01 UTC.
#ifndef FENMAR_PLATFORM_FILE_TIME_H
#define FENMAR_PLATFORM_FILE_TIME_H

#include <cstdint>
#include <optional>

namespace fenmar {

// Seconds from 1601-01-01 to 1970-01-01, both UTC.
constexpr std::uint64_t FileTimeEpochOffsetSeconds = 11644473600ULL;
constexpr std::uint64_t TicksPerSecond = 10000000ULL;
constexpr std::uint64_t TicksPerMillisecond = 10000ULL;

// The last millisecond that Windows turns into a FILETIME: 30827-12-31
// 23:59:59.999 UTC. A later clock cannot be stored as a stamp (its high
// half would reach 2^31, and later still the count wraps around 2^64).
constexpr std::uint64_t LargestFileTimeTicks = 9223149887999990000ULL;

// A time since 1970-01-01 UTC, cut to whole milliseconds, as ticks; none
// when it lies before 1601 or after LargestFileTimeTicks.
inline std::optional<std::uint64_t> fileTimeFromUnixTime(long long seconds, long nanoseconds) {
    constexpr long long Earliest = -static_cast<long long>(FileTimeEpochOffsetSeconds);
    constexpr std::uint64_t LastSecond = LargestFileTimeTicks / TicksPerSecond;
    if (seconds < Earliest || nanoseconds < 0 || nanoseconds >= 1000000000L) return std::nullopt;
    std::uint64_t sinceEpoch = static_cast<std::uint64_t>(seconds - Earliest);
    if (sinceEpoch > LastSecond) return std::nullopt;
    return sinceEpoch * TicksPerSecond + static_cast<std::uint64_t>(nanoseconds / 1000000) * TicksPerMillisecond;
}

}  // namespace fenmar

#endif
