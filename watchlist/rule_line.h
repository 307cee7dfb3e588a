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
#ifndef FENMAR_WATCHLIST_RULE_LINE_H
#define FENMAR_WATCHLIST_RULE_LINE_H

#include <cstdint>
#include <string_view>

namespace fenmar {

enum class RuleKey {
    MaxAge,   // hours
    MinSize,  // bytes
};

enum class RuleLineKind {
    NotRule,    // no rule, and nothing like one
    Sets,       // sets the rule of `key` to `value`
    Ends,       // ends the rule of `key`
    Malformed,  // a comment that looks meant as a rule but is none
};

struct RuleLine {
    RuleLineKind kind = RuleLineKind::NotRule;
    RuleKey key = RuleKey::MaxAge;
    std::uint64_t value = 0;  // hours or bytes, when it sets the rule
};

RuleLine parseRuleLine(std::string_view line);

// The rules in force for an entry: 0 where a key sets none (MAXAGE is
// never 0; MINSIZE=0 is a rule that never fires, and sets one).
struct Rules {
    std::uint64_t maxAgeHours = 0;
    bool minSizeSet = false;
    std::uint64_t minSizeBytes = 0;

    bool any() const { return maxAgeHours != 0 || minSizeSet; }
    // Takes a rule line's effect; a line of another kind changes nothing.
    void apply(const RuleLine& line);
    bool operator==(const Rules& other) const {
        return maxAgeHours == other.maxAgeHours && minSizeSet == other.minSizeSet &&
               minSizeBytes == other.minSizeBytes;
    }
    bool operator!=(const Rules& other) const { return !(*this == other); }
};

}  // namespace fenmar

#endif
