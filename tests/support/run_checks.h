// What the process tests ask of the files a run leaves: lists written in
// the run's form, a complete new list for an old one, and a file of a run
// still going that appears.
#ifndef FENMAR_TESTS_SUPPORT_RUN_CHECKS_H
#define FENMAR_TESTS_SUPPORT_RUN_CHECKS_H

#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace fenmar::testing {

bool endsWith(const std::string& text, const std::string& tail);

// Whether `line` is a stamp line: digits, ":", digits.
bool isStampLine(const std::string& line);

// The lines of a file written with CR LF; false when a line lacks it.
bool splitCrLf(const std::string& bytes, std::vector<std::string>& lines);

// A list of `entries` file entries behind a path-change line that sends
// every lookup to a directory that does not exist (so lookups are quick),
// and a stamp line.
std::string bigList(int entries);

// True when `now` is a complete new list for `old` (a list of bigList's
// form): every line in its place, the stamp line a stamp, every entry in
// the written form with its name and its recorded size.
bool completeNewList(const std::string& old, const std::string& now);

// Waits, up to a minute, until `name` stands in `dir`.
bool waitForFile(const ScratchDir& dir, const std::string& name);

}  // namespace fenmar::testing

#endif
