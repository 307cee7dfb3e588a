#include "clock/elapsed_days.h"

#include <limits>

namespace fenmar {

namespace {

std::int64_t asSignedTicks(RunStamp stamp) {
    std::uint64_t bits = (static_cast<std::uint64_t>(stamp.high) << 32) | stamp.low;
    return static_cast<std::int64_t>(bits);
}

// Quotient rounded toward minus infinity, and the remainder that goes with
// it (0 <= remainder < divisor), for a positive divisor.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor, std::int64_t* remainder) {
    std::int64_t quotient = value / divisor;
    std::int64_t rest = value % divisor;
    if (rest < 0) {
        --quotient;
        rest += divisor;
    }
    *remainder = rest;
    return quotient;
}

}  // namespace

ElapsedDays countElapsedDays(RunStamp stored, RunStamp now) {
    // With P = pDay * T + r and N = nDay * T + nRest, the span from the
    // start of P's day to N is (nDay - pDay) * T + nRest, whose ceiling in
    // days is (nDay - pDay) plus one when nRest is not 0. Working in day
    // numbers keeps every intermediate value small.
    std::int64_t ignored = 0;
    std::int64_t nRest = 0;
    std::int64_t pDay = floorDivide(asSignedTicks(stored), TicksPerDay, &ignored);
    std::int64_t nDay = floorDivide(asSignedTicks(now), TicksPerDay, &nRest);

    // The start of P's day, pDay * T, must be a signed 64-bit count.
    std::int64_t minRest = 0;
    std::int64_t lowestDay = floorDivide(std::numeric_limits<std::int64_t>::min(), TicksPerDay, &minRest);
    if (minRest != 0) ++lowestDay;
    ElapsedDays result;
    if (pDay < lowestDay) return result;

    std::int64_t days = (nDay - pDay) + (nRest != 0 ? 1 : 0) - 1;
    if (days < 0) return result;
    result.known = true;
    result.days = static_cast<std::int32_t>(days);  // at most about 2.2e7
    return result;
}

DayValues dayValuesFrom(ElapsedDays elapsed) {
    DayValues values;
    values.elapsedKnown = elapsed.known;
    values.elapsedDays = elapsed.known ? elapsed.days : 0;
    values.sameDayRerun = elapsed.known && elapsed.days == 0;
    return values;
}

}  // namespace fenmar
