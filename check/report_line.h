// The report's lines and the console's progress texts.
#ifndef FENMAR_CHECK_REPORT_LINE_H
#define FENMAR_CHECK_REPORT_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fenmar {

constexpr std::size_t NameColumnWidth = 30;
constexpr std::size_t SizeColumnWidth = 10;

// (to - from) blanks, or none when that is less than 1.
std::string_view spacePadding(std::size_t from, std::size_t to);

// The number of decimal digits of n; 0 has one.
int decimalDigitCount(std::uint32_t n);

// "MRV Fenmar Report for <date> at <time>\n\n"
void appendReportHeader(std::string& out, std::string_view date, std::string_view time);

// name, padding, " \tFilesize = ", size, padding, " \tChange = ", change, "\n"
void appendFoundLine(std::string& out, std::string_view name, std::uint32_t size, std::int64_t change);

// name, padding, " \t***LOGS MISSING ", "AT LEAST " for a negative counter,
// the counter's magnitude, " day(s)***\n"
void appendMissingLine(std::string& out, std::string_view name, std::int32_t counter);

// name, padding, " \t***LOGS MISSING AT LEAST 1 day(s)***\n"
void appendNewEntryMissingLine(std::string& out, std::string_view name);

// The console's date and time lines, without their line breaks.
constexpr std::string_view ConsoleDatePrefix = "current date is ";
constexpr std::string_view ConsoleTimePrefix = "current time is ";
constexpr std::string_view LookingFor = "Looking for ";
constexpr std::string_view LookingForEnd = "... ";
constexpr std::string_view ConsoleFound = "FOUND.\n";
constexpr std::string_view ConsoleNotFound = "NOT FOUND.\n";

}  // namespace fenmar

#endif
