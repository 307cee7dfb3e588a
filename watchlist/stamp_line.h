// The stamp line of the watch list, both ways: the stamp that the previous
// run left at the stamp slot, read back, and this run's stamp written.
#ifndef FENMAR_WATCHLIST_STAMP_LINE_H
#define FENMAR_WATCHLIST_STAMP_LINE_H

#include <optional>
#include <string>
#include <string_view>

#include "clock/run_stamp.h"

namespace fenmar {

// The stamp of `line` when it begins with optional white space, a number
// directly followed by ':', optional white space and a second number (each
// an optional sign and digits, taken modulo 2^32); the rest is ignored.
std::optional<RunStamp> readStoredStamp(std::string_view line);

// True when `line` is not empty, holds only digits and ':', and at least
// one ':'.
bool isStampLike(std::string_view line);

// Appends the stamp text, such as "1446912000:29937375" (no line break):
// the low half, ':', the high half.
void appendStampText(std::string& out, RunStamp stamp);

// Appends a stamp-like line that is no stamp, commented out: ";" and the
// line as read.
void appendDamagedStampLine(std::string& out, std::string_view line);

}  // namespace fenmar

#endif
