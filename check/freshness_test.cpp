#include "check/freshness.h"

#include <gtest/gtest.h>

#include <optional>

namespace fenmar {
namespace {

constexpr std::int64_t Hour = 3600LL * 10000000LL;

// The decision as a table: the rules in force, the run's time, the newest
// match's time and size.
TEST(FreshnessTest, StaleAndTooSmallAsTheRulesSay) {
    const std::uint64_t run = 100000 * static_cast<std::uint64_t>(Hour);
    struct Case {
        const char* what;
        const char* rules[2];
        std::optional<std::uint64_t> runTicks;
        std::int64_t written;
        std::uint64_t size;
        bool stale;
        std::uint64_t ageHours;
        bool tooSmall;
    };
    const Case cases[] = {
        {"no rule", {"", ""}, run, 0, 0, false, 0, false},
        {"exactly the age: not stale", {";MAXAGE=26h", ""}, run, static_cast<std::int64_t>(run) - 26 * Hour, 5, false,
         26, false},
        {"a tick older: stale", {";MAXAGE=26h", ""}, run, static_cast<std::int64_t>(run) - 26 * Hour - 1, 5, true, 26,
         false},
        {"49 hours and a half: 49 whole hours", {";MAXAGE=1d", ""}, run,
         static_cast<std::int64_t>(run) - 49 * Hour - Hour / 2, 5, true, 49, false},
        {"in the future: age 0", {";MAXAGE=1h", ""}, run, static_cast<std::int64_t>(run) + 5 * Hour, 5, false, 0,
         false},
        {"before 1601", {";MAXAGE=1h", ""}, run, -Hour, 5, true, 100001, false},
        {"no stamp this run: nothing stale", {";MAXAGE=1h", ""}, std::nullopt, 0, 5, false, 0, false},
        {"exactly the size: not too small", {"", ";MINSIZE=1k"}, run, 0, 1024, false, 0, false},
        {"a byte short: too small", {"", ";MINSIZE=1k"}, run, 0, 1023, false, 0, true},
        {"MINSIZE=0 never fires", {"", ";MINSIZE=0"}, run, 0, 0, false, 0, false},
        {"5 GiB is never under 4 GiB", {"", ";MINSIZE=4g"}, run, 0, 5ULL << 30, false, 0, false},
        {"both", {";MAXAGE=2h", ";MINSIZE=10"}, run, static_cast<std::int64_t>(run) - 3 * Hour, 9, true, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rules rules;
        for (const char* line : c.rules) rules.apply(parseRuleLine(line));
        LookupResult result;
        result.found = true;
        result.size = 1;  // the first match's: not what the rules look at
        result.lastWrite = static_cast<std::int64_t>(run);
        result.newestSize = c.size;
        result.newestWrite = c.written;
        Freshness freshness = checkFreshness(rules, c.runTicks, result);
        const RuleFinding& age = freshness.of(RuleKey::MaxAge);
        const RuleFinding& size = freshness.of(RuleKey::MinSize);
        EXPECT_EQ(age.fired, c.stale);
        if (rules.has(RuleKey::MaxAge) && c.runTicks) {
            EXPECT_EQ(age.measured, c.ageHours);
        }
        EXPECT_EQ(size.fired, c.tooSmall);
        EXPECT_EQ(age.rule, !rules.has(RuleKey::MaxAge) || !c.runTicks ? 0 : rules.of(RuleKey::MaxAge));
        EXPECT_EQ(size.rule, rules.of(RuleKey::MinSize));
        EXPECT_EQ(freshness.problem(), c.stale || c.tooSmall);
    }
}

}  // namespace
}  // namespace fenmar
