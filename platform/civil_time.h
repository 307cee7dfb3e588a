// The C library's broken-down time as the platform interface gives it.
#ifndef FENMAR_PLATFORM_CIVIL_TIME_H
#define FENMAR_PLATFORM_CIVIL_TIME_H

#include <time.h>

#include "platform/platform.h"

namespace fenmar {

inline CivilTime civilFromTm(const struct tm& parts) {
    CivilTime civil;
    civil.year = parts.tm_year + 1900;
    civil.month = parts.tm_mon + 1;
    civil.day = parts.tm_mday;
    civil.hour = parts.tm_hour;
    civil.minute = parts.tm_min;
    civil.second = parts.tm_sec;
    return civil;
}

}  // namespace fenmar

#endif
