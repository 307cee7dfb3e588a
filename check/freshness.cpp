#include "check/freshness.h"

namespace fenmar {

namespace {
constexpr std::uint64_t TicksPerHour = 3600ULL * 10000000ULL;
}

Freshness checkFreshness(const Rules& rules, std::optional<std::uint64_t> runTicks, const LookupResult& result) {
    Freshness freshness;
    freshness.size = (static_cast<std::uint64_t>(result.newestSize.high) << 32) | result.newestSize.low;
    if (rules.maxAgeHours != 0 && runTicks) {
        std::int64_t written = result.newestWrite;
        std::uint64_t age = 0;
        if (written < 0) {
            age = *runTicks + (0 - static_cast<std::uint64_t>(written));
        } else if (static_cast<std::uint64_t>(written) < *runTicks) {
            age = *runTicks - static_cast<std::uint64_t>(written);
        }
        freshness.ageHours = age / TicksPerHour;
        freshness.ruleHours = rules.maxAgeHours;
        freshness.stale = age > rules.maxAgeHours * TicksPerHour;
    }
    freshness.tooSmall = rules.minSizeSet && freshness.size < rules.minSizeBytes;
    freshness.ruleBytes = rules.minSizeBytes;
    return freshness;
}

}  // namespace fenmar
