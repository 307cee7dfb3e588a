// Missing-day counters and the entry line that goes back into the list.
#ifndef FENMAR_CHECK_MISSING_COUNT_H
#define FENMAR_CHECK_MISSING_COUNT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "watchlist/entry_line.h"

namespace fenmar {

// The size recorded for a found file: 65535 for a file of 4 GiB or more
// (any high half), otherwise the low half.
std::uint32_t foundSize(FileSize size);

// The new counter of a full or name-and-counter entry whose file was not
// found. A positive counter counts missed days; a negative one is a lower
// bound. The result stops at the bounds of a signed 32-bit number.
std::int32_t nextMissingCount(EntryShape shape, std::int32_t counter, const DayValues& days);

// Appends the line written to the new list for an entry (no line break):
// found:                      name " 0 " size
// not found, full entry:      name " " counter " " size
// not found, name and counter: name " " counter
// (a missed name-only entry is written with counter -1 and no size). A name
// beginning with "PATH=" in any case gets one blank in front, so that the
// line is read back as the same file entry.
void appendEntryLine(std::string& out, std::string_view name, std::int32_t counter, bool withSize,
                     std::uint32_t size);

}  // namespace fenmar

#endif
