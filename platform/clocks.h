// The platform's clocks: the system time for the run stamp, and the
// calendar for the date and time strings.
//
// Contract: each call reads its clock once; a clock that cannot be read
// answers none (the run then has no stamp) or a reading without its local
// breakdown. Only the loop's thread calls these.
#ifndef FENMAR_PLATFORM_CLOCKS_H
#define FENMAR_PLATFORM_CLOCKS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/seam_types.h"

namespace fenmar {

class Clocks {
public:
    virtual ~Clocks() = default;

    // The system time in UTC as 100-ns ticks since 1601-01-01, whole
    // milliseconds; none when the clock cannot be read or lies beyond what
    // a FILETIME holds (LargestFileTimeTicks).
    virtual std::optional<std::uint64_t> systemTimeTicks() = 0;

    // The calendar clock, read once and broken down into local and UTC time.
    virtual CalendarReading readCalendar() = 0;
};

}  // namespace fenmar

#endif
