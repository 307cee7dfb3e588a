// Whether a found file is stale or too small under the rules in force
// (watchlist/rule_line.h): decided here, from the rules, the run's time
// and what the lookup found, with no I/O.
//
// Age: the run's time (its stamp's instant) minus the file's last-write
// time, a time in the future being age 0; stale when strictly more than
// the rule. No run time (the clock could not be read): nothing is stale.
// Size: the whole size, all 64 bits; too small when under the rule. For a
// name with '*' or '?' both look at the newest of its matches.
#ifndef FENMAR_CHECK_FRESHNESS_H
#define FENMAR_CHECK_FRESHNESS_H

#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "watchlist/rule_line.h"

namespace fenmar {

struct Freshness {
    bool stale = false;
    std::uint64_t ageHours = 0;    // whole hours, rounded down
    std::uint64_t ruleHours = 0;   // the age rule
    bool tooSmall = false;
    std::uint64_t size = 0;        // the whole size looked at
    std::uint64_t ruleBytes = 0;   // the size rule
    bool problem() const { return stale || tooSmall; }
};

// `runTicks`: the run's time in FILETIME ticks, none without a stamp.
// `result` is a found file's: its newest match's time and size count.
Freshness checkFreshness(const Rules& rules, std::optional<std::uint64_t> runTicks, const LookupResult& result);

}  // namespace fenmar

#endif
