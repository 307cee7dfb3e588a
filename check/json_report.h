// The JSON report, "fmreport.jsonl": the run's result for programs, one
// JSON object per line (text/json_text.h), all made here.
//
//   {"type":"run", ...}       first: the format's version, the program,
//                             the date and time as printed, the stamp, the
//                             base directory
//   {"type":"entry", ...}     one per file entry, in list order
//   {"type":"summary", ...}   last: the counts, and the exit code the
//                             entries give (0 or 1)
//
// A dry run with --json writes the same lines, a "finding" right after the
// line it names, and a "verdict" last. A key is written exactly when its
// value is not its default (false, 0, none, an empty string), except
// "type", and "line" and "path" of an entry; keys are only ever added.
#ifndef FENMAR_CHECK_JSON_REPORT_H
#define FENMAR_CHECK_JSON_REPORT_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check/entry_outcome.h"
#include "check/freshness.h"
#include "platform/platform.h"
#include "watchlist/rule_line.h"

namespace fenmar {

constexpr std::uint64_t JsonReportVersion = 1;

struct JsonRun {
    std::string_view program;    // "fenmar 1.0"
    std::string_view date;       // DateString
    std::string_view time;       // TimeString
    std::optional<std::uint64_t> stampTicks;  // none when the run has no stamp
    std::string_view stampText;  // the stamp line as written to the list
    std::string_view base;       // the base directory
    const Platform* platform = nullptr;  // converts names from its code page
};
void appendJsonRun(std::string& out, const JsonRun& run);

// One file entry, as the run decided it.
struct JsonEntry {
    std::size_t line;            // its line in the list, the first 1
    std::string_view name;       // as written
    std::string_view path;       // as looked up and shown on the console
    const EntryOutcome& outcome;
    const LookupResult& result;
    const Rules& rules;          // in force for it
    const Freshness& freshness;  // what the rules found of it
    const Platform* platform = nullptr;  // converts names from its code page
};
void appendJsonEntry(std::string& out, const JsonEntry& entry);

struct JsonCounts {
    std::uint64_t entries = 0;
    std::uint64_t notFound = 0;
    std::array<std::uint64_t, RuleKeyCount> fired{};  // by rule: the entries it found wanting
};
// `exitCode`: 1 when an entry is missing, stale or too small, else 0.
void appendJsonSummary(std::string& out, const JsonCounts& counts, int exitCode);

// A dry run's finding, `text` as the console words it after "line N: ";
// `line` 0 for one that names no line.
void appendJsonFinding(std::string& out, std::size_t line, std::string_view text,
                       const Platform* platform = nullptr);

// The dry run's verdict: the counts, the problems in the list, the exit
// code a run now would end with and why.
void appendJsonVerdict(std::string& out, const JsonCounts& counts, std::uint64_t problems, int exitCode,
                       std::string_view reason, const Platform* platform = nullptr);

}  // namespace fenmar

#endif
