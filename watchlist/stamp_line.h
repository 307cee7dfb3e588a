// Recognising the stamp line that the previous run left at the stamp slot.
#ifndef FENMAR_WATCHLIST_STAMP_LINE_H
#define FENMAR_WATCHLIST_STAMP_LINE_H

#include <string_view>

#include "clock/run_stamp.h"

namespace fenmar {

// True when `line` begins with optional white space, a number directly
// followed by ':', optional white space and a second number (each an
// optional sign and digits, taken modulo 2^32); the rest is ignored.
bool readStoredStamp(std::string_view line, RunStamp* stamp);

// True when `line` is not empty, holds only digits and ':', and at least
// one ':'.
bool isStampLike(std::string_view line);

}  // namespace fenmar

#endif
