#include "watchlist/rule_line.h"

#include <gtest/gtest.h>

#include <string>

#include "watchlist/list_line.h"

namespace fenmar {
namespace {

// Every form of a rule line: units, letter case, bounds, and the lines
// that only look like one.
TEST(RuleLineTest, ReadsEveryFormAndNothingElse) {
    const RuleKey age = RuleKey::MaxAge;
    const RuleKey size = RuleKey::MinSize;
    struct Case {
        const char* line;
        RuleLineKind kind;
        RuleKey key;
        std::uint64_t value;
    };
    const Case cases[] = {
        {";MAXAGE=26h", RuleLineKind::Sets, age, 26},
        {";maxage=7D", RuleLineKind::Sets, age, 168},
        {";MaxAge=0026h \t", RuleLineKind::Sets, age, 26},
        {";MAXAGE=1h", RuleLineKind::Sets, age, 1},
        {";MAXAGE=9999h", RuleLineKind::Sets, age, 9999},
        {";MAXAGE=9999d", RuleLineKind::Sets, age, 239976},
        {";MINSIZE=1k", RuleLineKind::Sets, size, 1024},
        {";minsize=512", RuleLineKind::Sets, size, 512},
        {";MINSIZE=0", RuleLineKind::Sets, size, 0},
        {";MINSIZE=2M", RuleLineKind::Sets, size, 2 << 20},
        {";MINSIZE=3g", RuleLineKind::Sets, size, 3ULL << 30},
        {";MINSIZE=9999999999G", RuleLineKind::Sets, size, 9999999999ULL << 30},
        {";MAXAGE=", RuleLineKind::Ends, age, 0},
        {";MINSIZE= \t", RuleLineKind::Ends, size, 0},
        // Meant as rules, but none: an ordinary comment each.
        {";MAXAGE=0h", RuleLineKind::Malformed, age, 0},
        {";MAXAGE=10000h", RuleLineKind::Malformed, age, 0},
        {";MAXAGE=26", RuleLineKind::Malformed, age, 0},
        {";MAXAGE=26m", RuleLineKind::Malformed, age, 0},
        {";MAXAGE=+26h", RuleLineKind::Malformed, age, 0},
        {";MAXAGE=26 h", RuleLineKind::Malformed, age, 0},
        {";MAXAGE =26h", RuleLineKind::Malformed, age, 0},
        {";MAXAGE= 26h", RuleLineKind::Malformed, age, 0},
        {";MAXAGE=26h nightly", RuleLineKind::Malformed, age, 0},
        {"; MAXAGE=26h", RuleLineKind::Malformed, age, 0},
        {"  ;MAXAGE=26h", RuleLineKind::Malformed, age, 0},
        {";MAXAGES=3h", RuleLineKind::Malformed, age, 0},
        {";MINSIZE=10000000000", RuleLineKind::Malformed, size, 0},
        {";MINSIZE=1kb", RuleLineKind::Malformed, size, 0},
        {";MINSIZE=-1", RuleLineKind::Malformed, size, 0},
        {";\tminsize 1k", RuleLineKind::Malformed, size, 0},
        // Nothing like a rule.
        {"; the nightly feeds", RuleLineKind::NotRule, age, 0},
        {";MAX=26h", RuleLineKind::NotRule, age, 0},
        {"MAXAGE=26h", RuleLineKind::NotRule, age, 0},
        {"", RuleLineKind::NotRule, age, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RuleLine rule = parseRuleLine(c.line);
        EXPECT_EQ(rule.kind, c.kind);
        if (c.kind != RuleLineKind::NotRule) {
            EXPECT_EQ(rule.key, c.key);
        }
        if (c.kind == RuleLineKind::Sets) {
            EXPECT_EQ(rule.value, c.value);
        }
        // A rule line is a line of its own kind; anything else that begins
        // with ';' stays a comment.
        std::string path;
        WatchEntry entry;
        LineKind kind = classifyLine(c.line, '/', false, path).kind;
        bool ruleLine = c.kind == RuleLineKind::Sets || c.kind == RuleLineKind::Ends;
        if (ruleLine) {
            EXPECT_EQ(kind, LineKind::RuleLine);
        } else if (c.line[0] == ';' || c.line[0] == ' ') {
            EXPECT_EQ(kind, LineKind::CommentOrBlank);
        }
    }
}

// Each key holds up to the next valid line of the same key; a malformed
// line neither sets nor ends one.
TEST(RuleLineTest, EachKeyHoldsUntilItsNextLine) {
    Rules rules;
    EXPECT_FALSE(rules.any());
    rules.apply(parseRuleLine(";MAXAGE=2d"));
    rules.apply(parseRuleLine(";MINSIZE=0"));
    EXPECT_EQ(rules.of(RuleKey::MaxAge), 48u);
    EXPECT_TRUE(rules.has(RuleKey::MinSize));
    rules.apply(parseRuleLine(";MAXAGE=26 h"));
    rules.apply(parseRuleLine("; a comment"));
    EXPECT_EQ(rules.of(RuleKey::MaxAge), 48u);
    rules.apply(parseRuleLine(";MAXAGE="));
    EXPECT_FALSE(rules.has(RuleKey::MaxAge));
    EXPECT_EQ(rules.of(RuleKey::MaxAge), 0u);
    EXPECT_TRUE(rules.any());
    rules.apply(parseRuleLine(";MINSIZE="));
    EXPECT_FALSE(rules.any());
}

}  // namespace
}  // namespace fenmar
