// Times as FILETIME ticks: 100 ns since 1601-01-01 UTC. The system clock
// is taken only within what Windows turns into a FILETIME; a file's
// last-write time is taken at the platform's whole precision and never
// wraps: a time after the largest signed tick count is that count (in the
// future, so of age 0), one before 1601 is 0.
#ifndef FENMAR_PLATFORM_FILE_TIME_H
#define FENMAR_PLATFORM_FILE_TIME_H

#include <cstdint>
#include <climits>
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

// The largest last-write time: 30828-09-14 02:48:05.4775807 UTC.
constexpr std::int64_t LatestWriteTicks = INT64_MAX;

// A file's last-write time since 1970-01-01 UTC as ticks, the nanoseconds
// cut to 100 ns, held within 0 and LatestWriteTicks.
inline std::int64_t writeTicksFromUnixTime(long long seconds, long nanoseconds) {
    constexpr long long Earliest = -static_cast<long long>(FileTimeEpochOffsetSeconds);
    constexpr long long LatestSecond =
        static_cast<long long>(LatestWriteTicks / static_cast<std::int64_t>(TicksPerSecond)) -
        static_cast<long long>(FileTimeEpochOffsetSeconds);
    if (nanoseconds < 0) nanoseconds = 0;
    if (nanoseconds > 999999999L) nanoseconds = 999999999L;
    if (seconds < Earliest) return 0;
    if (seconds > LatestSecond) return LatestWriteTicks;
    std::uint64_t ticks = static_cast<std::uint64_t>(seconds - Earliest) * TicksPerSecond +
                          static_cast<std::uint64_t>(nanoseconds / 100);
    return ticks > static_cast<std::uint64_t>(LatestWriteTicks) ? LatestWriteTicks : static_cast<std::int64_t>(ticks);
}

// A FILETIME's two halves as a last-write time: one with its top bit set
// lies beyond LatestWriteTicks and is taken as that.
inline std::int64_t writeTicksFromFileTime(std::uint32_t high, std::uint32_t low) {
    std::uint64_t ticks = (static_cast<std::uint64_t>(high) << 32) | low;
    return ticks > static_cast<std::uint64_t>(LatestWriteTicks) ? LatestWriteTicks : static_cast<std::int64_t>(ticks);
}

}  // namespace fenmar

#endif
