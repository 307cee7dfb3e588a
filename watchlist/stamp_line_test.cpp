#include "watchlist/stamp_line.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace fenmar {
namespace {

struct StampCase {
    const char* line;
    bool stored;
    std::uint32_t low;
    std::uint32_t high;
};

const StampCase StampCases[] = {
    {"1446912000:29937375", true, 1446912000u, 29937375u},
    {"1:2:3", true, 1u, 2u},
    {"  12:34", true, 12u, 34u},
    {"\t12:34", true, 12u, 34u},
    {"\v\f 12:34", true, 12u, 34u},
    {"12: 34", true, 12u, 34u},
    {"12:\t 34", true, 12u, 34u},
    {"12:34 trailing words", true, 12u, 34u},
    {"12:34abc", true, 12u, 34u},
    {"-1:+2", true, 4294967295u, 2u},
    {"4294967296:4294967297", true, 0u, 1u},
    {"0:0", true, 0u, 0u},
    {"123:", false, 0u, 0u},
    {"12 :34", false, 0u, 0u},
    {":34", false, 0u, 0u},
    {"12:", false, 0u, 0u},
    {"12:-", false, 0u, 0u},
    {"12:x34", false, 0u, 0u},
    {"12", false, 0u, 0u},
    {"x12:34", false, 0u, 0u},
    {"", false, 0u, 0u},
    {"fileA.dat 1 2", false, 0u, 0u},
};

TEST(ReadStoredStampTest, Forms) {
    for (const StampCase& c : StampCases) {
        SCOPED_TRACE(c.line);
        RunStamp stamp{5u, 6u};
        EXPECT_EQ(readStoredStamp(c.line, &stamp), c.stored);
        if (c.stored) {
            EXPECT_EQ(stamp.low, c.low);
            EXPECT_EQ(stamp.high, c.high);
        }
    }
}

TEST(IsStampLikeTest, OnlyDigitsAndAtLeastOneColon) {
    const char* stampLike[] = {"123:", ":", "::", ":34", "1:2:3", "12:34"};
    for (const char* line : stampLike) EXPECT_TRUE(isStampLike(line)) << line;
    const char* notStampLike[] = {"", "123", " 12:34", "12 :34", "+1:2", "12:34\r", "12:34x", "1;2"};
    for (const char* line : notStampLike) EXPECT_FALSE(isStampLike(line)) << line;
}

}  // namespace
}  // namespace fenmar
