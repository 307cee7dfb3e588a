#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace fenmar {
namespace {

TEST(WildcardTest, KnowsWildcards) {
    EXPECT_TRUE(hasWildcard("log_*.txt"));
    EXPECT_TRUE(hasWildcard("log_?.txt"));
    EXPECT_FALSE(hasWildcard("log_06-15-2008.txt"));
    EXPECT_FALSE(hasWildcard(""));
}

struct MatchCase {
    const char* pattern;
    const char* name;
    bool matches;
};

const MatchCase MatchCases[] = {
    {"", "", true},
    {"", "a", false},
    {"a", "", false},
    {"abc", "abc", true},
    {"abc", "abd", false},
    {"abc", "ABC", false},
    {"*", "", true},
    {"*", "anything.at.all", true},
    {"**", "x", true},
    {"?", "", false},
    {"?", "a", true},
    {"?", "ab", false},
    {"*?", "", false},
    {"*?", "a", true},
    {"a*c", "ac", true},
    {"a*c", "abbbc", true},
    {"a*c", "abcd", false},
    {"ab*", "ab", true},
    {"*.zip", "x.zip.zip", true},
    {"*.zip", "x.zip.gz", false},
    {"*ab", "aab", true},
    {"*a*b", "xaxxb", true},
    {"a*b*c", "abxbxc", true},
    {"a*b*c", "abxbxd", false},
    {"log_?\?-15-2008.txt", "log_06-15-2008.txt", true},
    {"log_?\?-15-2008.txt", "log_6-15-2008.txt", false},
    {"*#*", "a#b", true},
    {"\xe9t\xe9*", "\xe9t\xe9.log", true},
};

TEST(WildcardTest, Matches) {
    for (const MatchCase& c : MatchCases) {
        EXPECT_EQ(matchWildcard(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
    }
}

TEST(WildcardTest, ManyStarsAgainstALongName) {
    std::string name(5000, 'a');
    EXPECT_FALSE(matchWildcard("*a*a*a*a*a*b", name));
    EXPECT_TRUE(matchWildcard("*a*a*a*a*a*", name));
}

}  // namespace
}  // namespace fenmar
