#include "watchlist/stamp_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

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
        std::optional<RunStamp> stamp = readStoredStamp(c.line);
        ASSERT_EQ(stamp.has_value(), c.stored);
        if (stamp) {
            EXPECT_EQ(stamp->low, c.low);
            EXPECT_EQ(stamp->high, c.high);
        }
    }
}

TEST(IsStampLikeTest, OnlyDigitsAndAtLeastOneColon) {
    const char* stampLike[] = {"123:", ":", "::", ":34", "1:2:3", "12:34"};
    for (const char* line : stampLike) EXPECT_TRUE(isStampLike(line)) << line;
    const char* notStampLike[] = {"", "123", " 12:34", "12 :34", "+1:2", "12:34\r", "12:34x", "1;2"};
    for (const char* line : notStampLike) EXPECT_FALSE(isStampLike(line)) << line;
}

std::string stampText(RunStamp stamp) {
    std::string text;
    appendStampText(text, stamp);
    return text;
}

TEST(StampTextTest, IsLowHalfColonHighHalf) {
    EXPECT_EQ(stampText(stampFromTicks(4294967296u)), "0:1");
    EXPECT_EQ(stampText(stampFromTicks(128580048000000000u)), "1446912000:29937375");
    EXPECT_EQ(stampText(stampFromTicks(0)), "0:0");
    EXPECT_EQ(stampText(stampFromTicks(UINT64_MAX)), "4294967295:4294967295");
}

TEST(StampTextTest, ReadsBackToTheSameCount) {
    const std::uint64_t counts[] = {0u, 1u, 4294967295u, 4294967296u, 128580048000000000u,
                                    0x7FFFFFFFFFFFFFFFu, 0x8000000000000000u, UINT64_MAX};
    for (std::uint64_t count : counts) {
        SCOPED_TRACE(count);
        RunStamp written = stampFromTicks(count);
        std::optional<RunStamp> read = readStoredStamp(stampText(written));
        ASSERT_TRUE(read);
        EXPECT_EQ((static_cast<std::uint64_t>(read->high) << 32) | read->low, count);
    }
}

}  // namespace
}  // namespace fenmar
