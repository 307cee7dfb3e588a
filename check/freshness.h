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

#include <array>
#include <cstdint>
#include <optional>

#include "platform/platform.h"
#include "watchlist/rule_line.h"

namespace fenmar {

// What one rule found (watchlist/rule_line.h): whether it fired, what it
// measured (in the rule's units, rounded down) and the rule itself; all 0
// where the rule is not in force or could not look (no stamp, no age).
struct RuleFinding {
    bool fired = false;
    std::uint64_t measured = 0;
    std::uint64_t rule = 0;
};

struct Freshness {
    std::array<RuleFinding, RuleKeyCount> findings{};
    std::uint64_t size = 0;  // the whole size looked at

    const RuleFinding& of(RuleKey key) const { return findings[indexOf(key)]; }
    RuleFinding& of(RuleKey key) { return findings[indexOf(key)]; }
    bool fired(RuleKey key) const { return of(key).fired; }
    // Some rule fired: the entry is a problem as a missing one is.
    bool problem() const {
        for (const RuleFinding& finding : findings) {
            if (finding.fired) return true;
        }
        return false;
    }
};

// `runTicks`: the run's time in FILETIME ticks, none without a stamp.
// `result` is a found file's: its newest match's time and size count.
Freshness checkFreshness(const Rules& rules, std::optional<std::uint64_t> runTicks, const LookupResult& result);

}  // namespace fenmar

#endif
