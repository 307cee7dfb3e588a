// Freshness and size rules: comment lines that older readers of the list
// keep as comments, and that set, for the file entries below them, how old
// a found file may be and how small.
//
//     ;MAXAGE=26h    a found file last changed more than 26 hours before
//                    the run is stale (d for days: 7d is 168 hours)
//     ;MINSIZE=1k    a found file smaller than 1024 bytes is too small
//                    (nothing for bytes, k, m or g for 1024, 1024^2, 1024^3)
//     ;MAXAGE=       nothing after "=" ends the rule; so does ;MINSIZE=
//
// The line is ";" in the first column, the key in any letter case, "=",
// nothing or the value, then only blanks and tabs. MAXAGE's value is
// digits worth 1 to 9999 (leading zeros allowed) and h or d in any case;
// MINSIZE's digits worth 0 to 9999999999 and an optional unit. Anything
// else is an ordinary comment; one that looks meant as a rule (its first
// word, after the ";" and any blanks, begins with a key in any case) is
// told apart, so that a dry run can name it. A rule holds up to the next
// valid line of the same key, across path-change lines; each key on its
// own.
//
// Rules are values: everything that tells one rule from another stands in
// its row of RuleRows (its form in the list, what it measures and when it
// fires, its console word, its report marker, the dry run's reason, its
// word in the verdict, its keys in the JSON report), and the code that
// reads, checks, counts and writes rules works from the rows alone. A
// further rule is one more RuleKey and one more row (and the monitoring
// scripts, which read the report's markers).
#ifndef FENMAR_WATCHLIST_RULE_LINE_H
#define FENMAR_WATCHLIST_RULE_LINE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fenmar {

// In the order of their rows: the first rule that fires gives the console
// word, and markers, reasons and counts follow this order.
enum class RuleKey {
    MaxAge,   // hours
    MinSize,  // bytes
};
constexpr std::size_t RuleKeyCount = 2;

constexpr std::size_t indexOf(RuleKey key) { return static_cast<std::size_t>(key); }

// What a rule looks at in a found file (the newest match of a wildcard):
// the time since its last change, in FILETIME ticks, or its whole size.
enum class RuleMeasure { Age, Size };
// Whether it fires when what it looks at is over the rule, or under it.
enum class RuleFires { Over, Under };

struct RuleUnit {
    char letter;          // upper case; the list may write either case
    std::uint64_t times;  // the rule's own units per one of these
};

struct RuleRow {
    RuleKey key;
    // The form in the list: ";" NAME "=" digits worth `least` to `most`,
    // then one of `units` (or none, when not `unitRequired`).
    std::string_view name;
    std::uint64_t least;
    std::uint64_t most;
    std::array<RuleUnit, 3> units;
    std::size_t unitCount;
    bool unitRequired;
    // What it measures, in `scale` raw units (ticks, bytes) per unit of
    // the rule (hours, bytes), and when it fires: strictly over, or under.
    RuleMeasure measure;
    std::uint64_t scale;
    RuleFires fires;
    // The console's word after "Looking for ...", for the first that fires.
    std::string_view consoleWord;
    // The report's marker: start, the number (what it measured, in the
    // rule's units, rounded down; or the rule itself), end.
    std::string_view markerStart;
    bool markerShowsMeasured;
    std::string_view markerEnd;
    // The dry run's reason line after the prefix: start, what it
    // measured, middle, the rule; each number with its unit, in the
    // singular for 1.
    std::string_view reasonStart;
    std::string_view reasonMiddle;
    std::string_view unitOne;
    std::string_view unitMany;
    // Its count in the dry run's verdict, where there are some.
    std::string_view verdictWord;
    // Its keys in the JSON report: the rule in force, whether it fired
    // (also the count in the summary and the verdict), and what it
    // measured when it fired (none where the marker shows the rule).
    std::string_view jsonRule;
    std::string_view jsonFired;
    std::string_view jsonMeasured;
};

// FILETIME ticks in an hour.
constexpr std::uint64_t TicksPerHour = 3600ULL * 10000000ULL;

inline constexpr std::array<RuleRow, RuleKeyCount> RuleRows = {{
    {RuleKey::MaxAge, "MAXAGE", 1, 9999, {{{'H', 1}, {'D', 24}, {}}}, 2, true,  //
     RuleMeasure::Age, TicksPerHour, RuleFires::Over,                           //
     "STALE.\n", "\t***STALE ", true, " hour(s)***",                             //
     "last changed ", " before this run; the rule is ", " hour", " hours",       //
     " stale", "max_age_hours", "stale", "stale_hours"},
    {RuleKey::MinSize, "MINSIZE", 0, 9999999999ULL, {{{'K', 1ULL << 10}, {'M', 1ULL << 20}, {'G', 1ULL << 30}}}, 3,
     false,                                                           //
     RuleMeasure::Size, 1, RuleFires::Under,                          //
     "TOO SMALL.\n", "\t***TOO SMALL, under ", false, " bytes***",    //
     "", "; the rule is at least ", " byte", " bytes",                //
     " too small", "min_size", "too_small", ""},
}};

inline const RuleRow& ruleRow(RuleKey key) { return RuleRows[indexOf(key)]; }

constexpr bool rowsInKeyOrder() {
    for (std::size_t i = 0; i < RuleKeyCount; ++i) {
        if (indexOf(RuleRows[i].key) != i) return false;
    }
    return true;
}
static_assert(rowsInKeyOrder(), "one row per rule, in the order of RuleKey");

enum class RuleLineKind {
    NotRule,    // no rule, and nothing like one
    Sets,       // sets the rule of `key` to `value`
    Ends,       // ends the rule of `key`
    Malformed,  // a comment that looks meant as a rule but is none
};

struct RuleLine {
    RuleLineKind kind = RuleLineKind::NotRule;
    RuleKey key = RuleKey::MaxAge;
    std::uint64_t value = 0;  // in the rule's units, when it sets the rule
};

RuleLine parseRuleLine(std::string_view line);

// The rules in force for an entry, by key (MINSIZE=0 is a rule that never
// fires, and is set).
struct Rules {
    std::array<bool, RuleKeyCount> set{};
    std::array<std::uint64_t, RuleKeyCount> value{};  // 0 where not set

    bool has(RuleKey key) const { return set[indexOf(key)]; }
    std::uint64_t of(RuleKey key) const { return value[indexOf(key)]; }
    bool any() const {
        for (bool s : set) {
            if (s) return true;
        }
        return false;
    }
    // Takes a rule line's effect; a line of another kind changes nothing.
    void apply(const RuleLine& line);
    bool operator==(const Rules& other) const { return set == other.set && value == other.value; }
    bool operator!=(const Rules& other) const { return !(*this == other); }
};

}  // namespace fenmar

#endif
