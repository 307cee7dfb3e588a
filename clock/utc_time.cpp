#include "clock/utc_time.h"

namespace fenmar {

namespace {

constexpr std::uint64_t TicksPerSecond = 10000000ULL;
constexpr std::uint64_t SecondsPerDay = 86400ULL;
// Days from 0000-03-01 (the start of the proleptic calendar's 400-year
// cycles, counted from March) to 1601-01-01.
constexpr std::uint64_t DaysTo1601 = 584694ULL;

char* putDigits(char* at, std::uint64_t value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + digits;
}

}  // namespace

void appendUtcTime(std::string& out, std::uint64_t ticks) {
    std::uint64_t seconds = ticks / TicksPerSecond;
    std::uint64_t fraction = ticks % TicksPerSecond;
    std::uint64_t days = seconds / SecondsPerDay + DaysTo1601;
    std::uint64_t ofDay = seconds % SecondsPerDay;
    // The civil date of a day count from 0000-03-01, in 400-year eras.
    std::uint64_t era = days / 146097;
    std::uint64_t dayOfEra = days % 146097;
    std::uint64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::uint64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::uint64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    std::uint64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    std::uint64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    std::uint64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    char text[40];
    char* at = putDigits(text, year, year > 9999 ? 5 : 4);
    *at++ = '-';
    at = putDigits(at, month, 2);
    *at++ = '-';
    at = putDigits(at, day, 2);
    *at++ = 'T';
    at = putDigits(at, ofDay / 3600, 2);
    *at++ = ':';
    at = putDigits(at, ofDay / 60 % 60, 2);
    *at++ = ':';
    at = putDigits(at, ofDay % 60, 2);
    *at++ = '.';
    at = putDigits(at, fraction, 7);
    *at++ = 'Z';
    out.append(text, static_cast<std::size_t>(at - text));
}

}  // namespace fenmar
