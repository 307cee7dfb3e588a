#include "check/freshness.h"

namespace fenmar {

Freshness checkFreshness(const Rules& rules, std::optional<std::uint64_t> runTicks, const LookupResult& result) {
    Freshness freshness;
    freshness.size = result.newestSize;
    for (const RuleRow& row : RuleRows) {
        if (!rules.has(row.key)) continue;
        std::uint64_t raw = 0;
        if (row.measure == RuleMeasure::Age) {
            // Without a stamp this run has no time to measure an age from.
            if (!runTicks) continue;
            std::int64_t written = result.newestWrite;
            if (written < 0) {
                raw = *runTicks + (0 - static_cast<std::uint64_t>(written));
            } else if (static_cast<std::uint64_t>(written) < *runTicks) {
                raw = *runTicks - static_cast<std::uint64_t>(written);
            }
        } else {
            raw = freshness.size;
        }
        RuleFinding& finding = freshness.of(row.key);
        finding.rule = rules.of(row.key);
        finding.measured = raw / row.scale;
        std::uint64_t limit = finding.rule * row.scale;
        finding.fired = row.fires == RuleFires::Over ? raw > limit : raw < limit;
    }
    return freshness;
}

}  // namespace fenmar
