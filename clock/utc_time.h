// An instant as text for machines: RFC 3339 in UTC with all seven decimals
// of a FILETIME tick, "2026-12-26T02:17:21.0000000Z"; years after 9999 get
// five digits.
#ifndef FENMAR_CLOCK_UTC_TIME_H
#define FENMAR_CLOCK_UTC_TIME_H

#include <cstdint>
#include <string>

namespace fenmar {

// `ticks`: 100 ns since 1601-01-01 00:00 UTC.
void appendUtcTime(std::string& out, std::uint64_t ticks);

}  // namespace fenmar

#endif
