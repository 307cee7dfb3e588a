// The run stamp: the UTC instant of a run as a FILETIME, 100-ns ticks since
// 1601-01-01 00:00 UTC in two unsigned 32-bit halves. In the watch list it
// is written as the low half, ":", the high half, both in decimal.
#ifndef FENMAR_CLOCK_RUN_STAMP_H
#define FENMAR_CLOCK_RUN_STAMP_H

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace fenmar {

struct RunStamp {
    std::uint32_t low = 0;   // dwLowDateTime
    std::uint32_t high = 0;  // dwHighDateTime
};

RunStamp stampFromTicks(std::uint64_t ticks);

// Reads the system clock; false when it cannot be read.
bool takeRunStamp(Platform& platform, RunStamp* stamp);

// Appends the stamp text, such as "1446912000:29937375" (no line break).
void appendStampText(std::string& out, RunStamp stamp);

}  // namespace fenmar

#endif
