// Whole UTC days between the previous run's stamp and this run's.
#ifndef FENMAR_CLOCK_ELAPSED_DAYS_H
#define FENMAR_CLOCK_ELAPSED_DAYS_H

#include <cstdint>

#include "clock/run_stamp.h"

namespace fenmar {

constexpr std::int64_t TicksPerDay = 864000000000LL;

struct ElapsedDays {
    bool known = false;
    std::int32_t days = 0;  // never negative; 0 unless known
};

// The number of UTC midnights after the start of the stored stamp's day and
// before `now` (a stamp exactly on a midnight counts to the day ending
// there). Unknown when `now` lies at or before the start of that day, or
// when that start is below the smallest signed 64-bit tick count. Both
// stamps are read as signed 64-bit tick counts. Exact integer arithmetic.
ElapsedDays countElapsedDays(RunStamp stored, RunStamp now);

// The run-wide values every file entry of a run sees.
struct DayValues {
    bool elapsedKnown = false;
    std::int32_t elapsedDays = 0;
    bool sameDayRerun = false;
};

DayValues dayValuesFrom(ElapsedDays elapsed);

}  // namespace fenmar

#endif
