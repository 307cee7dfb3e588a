// What the lines of a run came to, counted for the dry run's verdict: the
// file entries, those not found, those stale or too small, and the
// problems that the dry run's commentary finds in the list.
//
// Counts are never shared between threads. Each chunk counts its own
// lines afresh whenever it runs, and the loop adds a chunk's counts to the
// run's when it copies the chunk out, on its own thread and in list order:
// every line counts once, whichever thread ran its chunk and however often
// (a chunk that a worker could not finish is run again by the loop).
#ifndef FENMAR_APP_LINE_COUNTS_H
#define FENMAR_APP_LINE_COUNTS_H

#include <array>
#include <cstddef>

#include "check/json_report.h"
#include "watchlist/rule_line.h"

namespace fenmar {

struct LineCounts {
    std::size_t entries = 0;       // file entries looked up
    std::size_t notFound = 0;      // of them, those not found
    std::size_t listProblems = 0;  // findings: lines of the list that will not do what they seem to say
    // Found, but a rule fired (stale, too small), by rule.
    std::array<std::size_t, RuleKeyCount> fired{};

    std::size_t firedBy(RuleKey key) const { return fired[indexOf(key)]; }
    // A missing file, or one that a rule finds wanting: the run ends with
    // exit code 1.
    bool someFileMissing() const {
        if (notFound > 0) return true;
        for (std::size_t count : fired) {
            if (count > 0) return true;
        }
        return false;
    }

    LineCounts& operator+=(const LineCounts& other) {
        entries += other.entries;
        notFound += other.notFound;
        for (std::size_t i = 0; i < RuleKeyCount; ++i) fired[i] += other.fired[i];
        listProblems += other.listProblems;
        return *this;
    }
};

// The counts as the JSON report's summary and the dry run's verdict give
// them.
inline JsonCounts jsonCounts(const LineCounts& counts) {
    JsonCounts json;
    json.entries = counts.entries;
    json.notFound = counts.notFound;
    for (std::size_t i = 0; i < RuleKeyCount; ++i) json.fired[i] = counts.fired[i];
    return json;
}

}  // namespace fenmar

#endif
