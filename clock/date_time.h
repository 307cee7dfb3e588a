// The run's local date and time of day as text.
#ifndef FENMAR_CLOCK_DATE_TIME_H
#define FENMAR_CLOCK_DATE_TIME_H

#include <string>

#include "platform/platform.h"

namespace fenmar {

// DateString is "mm-dd-yyyy"; TimeString is "hhh mmm sss" with the letters
// h, m and s, such as "09h 05m 03s".
struct DateAndTime {
    std::string date;
    std::string time;
};

std::string formatDateString(const CivilTime& civil);
std::string formatTimeString(const CivilTime& civil);

// Reads the calendar clock once and formats both strings from that one
// reading, in local time, or in UTC when no local breakdown can be made.
DateAndTime takeDateAndTime(Platform& platform);

}  // namespace fenmar

#endif
