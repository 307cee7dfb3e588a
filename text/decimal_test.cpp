/*
 * Holds the decimal writers and the two readers to their results at the edges of 32 and 64 bits.
 * Tables pair each input with its expected value, one for the wrapping reader and one for the size
 * reader. The last test sends numbers through a writer and back through the reader that matches
 * it.
 */
#include "text/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace fenmar {
namespace {

// All numbers go into one string, so this also shows that the append functions keep what is
// already there. The smallest 64-bit value is the hard one: its magnitude, 9223372036854775808,
// does not fit the signed type.
TEST(DecimalTest, WritesPlainNumbers) {
    std::string text;
    appendUnsigned(text, 0);
    text.push_back(' ');
    appendUnsigned(text, 4294967295u);
    text.push_back(' ');
    appendUnsigned(text, std::numeric_limits<std::uint64_t>::max());
    text.push_back(' ');
    appendSigned(text, -1);
    text.push_back(' ');
    appendSigned(text, 0);
    text.push_back(' ');
    appendSigned(text, std::numeric_limits<std::int64_t>::min());
    text.push_back(' ');
    appendSigned(text, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(text, "0 4294967295 18446744073709551615 -1 0 -9223372036854775808 2147483647");
}

// One input for readWrappingNumber; value and used are compared only in rows where isNumber is
// true.
struct NumberCase {
    const char* text;
    bool isNumber;
    std::uint32_t value;
    std::size_t used;
};

// The wrapped rows can be checked by hand: 99999999999 is 23 * 4294967296 + 1215752191. The
// refused rows show that a sign needs a digit right after it and that leading blanks are not
// skipped.
const NumberCase NumberCases[] = {
    {"0", true, 0u, 1},
    {"120", true, 120u, 3},
    {"12abc", true, 12u, 2},
    {"3k", true, 3u, 1},
    {"+3", true, 3u, 2},
    {"-5", true, 4294967291u, 2},
    {"-0", true, 0u, 2},
    {"007", true, 7u, 3},
    {"4294967295", true, 4294967295u, 10},
    {"4294967296", true, 0u, 10},
    {"3000000000", true, 3000000000u, 10},
    {"99999999999", true, 1215752191u, 11},  // 99999999999 mod 2^32
    {"-4294967296", true, 0u, 11},
    {"-2147483648", true, 2147483648u, 11},
    {"12:34", true, 12u, 2},
    {"-", false, 0u, 0},
    {"+", false, 0u, 0},
    {"", false, 0u, 0},
    {"abc", false, 0u, 0},
    {"+-3", false, 0u, 0},
    {"--3", false, 0u, 0},
    {" 3", false, 0u, 0},
    {":34", false, 0u, 0},
};

TEST(DecimalTest, ReadsNumbersModulo2To32) {
    for (const NumberCase& c : NumberCases) {
        SCOPED_TRACE(c.text);
        std::optional<WrappedNumber> number = readWrappingNumber(c.text);
        ASSERT_EQ(number.has_value(), c.isNumber);
        if (number) {
            EXPECT_EQ(number->value, c.value);
            EXPECT_EQ(number->length, c.used);
        }
    }
}

// A size word: without a sign it is read whole (modulo 2^64); with one it
// wraps at 32 bits as every other number does.
TEST(DecimalTest, ReadsSizesWholeUnlessSigned) {
    // It has no field for the length, because readSizeNumber does not tell how many bytes it took.
    struct Case {
        const char* text;
        bool isNumber;
        std::uint64_t value;
    };
    // A signed word is cut to 32 bits before it is negated: "-10737418240" leaves 2147483648 after
    // the cut, and negating that modulo 2^32 gives 2147483648 again.
    const Case cases[] = {
        // Below 2^32, and every signed word: as a 32-bit number.
        {"0", true, 0u},
        {"120", true, 120u},
        {"12abc", true, 12u},
        {"4294967295", true, 4294967295u},
        {"0004294967295", true, 4294967295u},
        {"-5", true, 4294967291u},
        {"-0", true, 0u},
        {"+3", true, 3u},
        {"+4294967296", true, 0u},
        {"+5368709120", true, 1073741824u},  // 5 GiB with a sign wraps
        {"-4294967297", true, 4294967295u},
        {"-10737418240", true, 2147483648u},
        // Without a sign, from 2^32 on: the whole value.
        {"4294967296", true, 4294967296u},
        {"5368709120", true, 5368709120u},
        {"107374182400", true, 107374182400u},
        {"0000000005368709120", true, 5368709120u},
        {"9223372036854775808", true, 9223372036854775808u},
        {"18446744073709551615", true, 18446744073709551615u},
        {"18446744073709551616", true, 0u},             // 2^64
        {"99999999999999999999", true, 7766279631452241919u},  // 10^20 - 1 modulo 2^64
        {"5368709120x", true, 5368709120u},
        {"", false, 0u},
        {"-", false, 0u},
        {"x5368709120", false, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<std::uint64_t> size = readSizeNumber(c.text);
        ASSERT_EQ(size.has_value(), c.isNumber);
        if (size) {
            EXPECT_EQ(*size, c.value);
        }
    }
}

TEST(DecimalTest, EveryWrittenNumberReadsBack) {
    // The counters stay within the signed 32-bit range, since readWrappingNumber keeps no more
    // than 32 bits.
    const std::int64_t counters[] = {0, 1, -1, 2147483647, -2147483647 - 1};
    for (std::int64_t counter : counters) {
        std::string text;
        appendSigned(text, counter);
        std::optional<WrappedNumber> number = readWrappingNumber(text);
        ASSERT_TRUE(number);
        // -1 is read as 4294967295, and the cast to a signed 32-bit number makes it -1 again.
        EXPECT_EQ(static_cast<std::int32_t>(number->value), counter) << text;
    }
    // These go through readSizeNumber because the wrapping reader would turn 4294967296 into 0.
    const std::uint64_t sizes[] = {0u, 65535u, 3000000000u, 4294967295u, 4294967296u, 107374182400u,
                                   std::numeric_limits<std::uint64_t>::max()};
    for (std::uint64_t size : sizes) {
        std::string text;
        appendUnsigned(text, size);
        std::optional<std::uint64_t> number = readSizeNumber(text);
        ASSERT_TRUE(number);
        EXPECT_EQ(*number, size) << text;
    }
}

}  // namespace
}  // namespace fenmar
