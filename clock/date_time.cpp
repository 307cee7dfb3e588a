#include "clock/date_time.h"

#include <cstdio>

namespace fenmar {

std::string formatDateString(const CivilTime& civil) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", civil.month, civil.day, civil.year);
    return text;
}

std::string formatTimeString(const CivilTime& civil) {
    char text[32];
    std::snprintf(text, sizeof text, "%02dh %02dm %02ds", civil.hour, civil.minute, civil.second);
    return text;
}

DateAndTime takeDateAndTime(Platform& platform) {
    CalendarReading reading = platform.readCalendar();
    const CivilTime& civil = reading.localKnown ? reading.local : reading.utc;
    return DateAndTime{formatDateString(civil), formatTimeString(civil)};
}

}  // namespace fenmar
