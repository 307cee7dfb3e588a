// The report: its header and its line for each file entry, all made here.
#ifndef FENMAR_CHECK_REPORT_LINE_H
#define FENMAR_CHECK_REPORT_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check/entry_outcome.h"
#include "check/freshness.h"

namespace fenmar {

constexpr std::size_t NameColumnWidth = 30;
constexpr std::size_t SizeColumnWidth = 10;

// (to - from) blanks, or none when that is less than 1.
std::string_view spacePadding(std::size_t from, std::size_t to);

// The number of decimal digits of n; 0 has one.
int decimalDigitCount(std::uint64_t n);

// "MRV Fenmar Report for <date> at <time>\n\n"
void appendReportHeader(std::string& out, std::string_view date, std::string_view time);

// name, padding, " \tFilesize = ", size, padding, " \tChange = ", change,
// then where a rule fires "\t***STALE n hour(s)***" and/or
// "\t***TOO SMALL, under m bytes***", in that order, then "\n"; a size of
// more than SizeColumnWidth digits gets no padding
void appendFoundLine(std::string& out, std::string_view name, std::uint64_t size, SizeChange change,
                     const Freshness& freshness = Freshness());

// name, padding, " \t***LOGS MISSING ", "AT LEAST " for a negative counter,
// the counter's magnitude, " day(s)***\n"
void appendMissingLine(std::string& out, std::string_view name, std::int32_t counter);

// name, padding, " \t***LOGS MISSING AT LEAST 1 day(s)***\n"
void appendNewEntryMissingLine(std::string& out, std::string_view name);

// The report line of an entry, under its expanded name: one of the three
// above, as `outcome` decides; a found one with the markers of the rules
// that fire.
void appendReportLine(std::string& out, std::string_view name, const EntryOutcome& outcome,
                      const Freshness& freshness = Freshness());

}  // namespace fenmar

#endif
