#include "check/report_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace fenmar {
namespace {

TEST(SpacePaddingTest, GivesTheMissingBlanksOrNone) {
    struct Case {
        std::size_t from, to, blanks;
    };
    const Case cases[] = {
        {0, 30, 30}, {1, 30, 29}, {29, 30, 1}, {30, 30, 0}, {31, 30, 0}, {1000, 30, 0},
        {1, 10, 9},  {9, 10, 1},  {10, 10, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(spacePadding(c.from, c.to)), std::string(c.blanks, ' ')) << c.from << " to " << c.to;
    }
}

TEST(DecimalDigitCountTest, CountsDigitsOfUnsigned64BitNumbers) {
    struct Case {
        std::uint64_t n;
        int digits;
    };
    const Case cases[] = {{0, 1},           {1, 1},           {9, 1},           {10, 2},
                          {99, 2},          {100, 3},         {65535, 5},       {999999999, 9},
                          {1000000000, 10}, {4294967295u, 10}, {4294967296u, 10}, {9999999999u, 10},
                          {10000000000u, 11}, {107374182400u, 12}, {std::numeric_limits<std::uint64_t>::max(), 20}};
    for (const Case& c : cases) EXPECT_EQ(decimalDigitCount(c.n), c.digits) << c.n;
}

TEST(ReportLineTest, HeaderIsOneLineAndAnEmptyLine) {
    std::string out;
    appendReportHeader(out, "06-15-2008", "09h 05m 12s");
    EXPECT_EQ(out, "MRV Fenmar Report for 06-15-2008 at 09h 05m 12s\n\n");
}

TEST(ReportLineTest, FoundLineAlignsNameAndSizeColumns) {
    const std::string name29(29, 'a');
    const std::string name30(30, 'b');
    const std::string name45(45, 'c');
    struct Case {
        std::string name;
        std::uint64_t size;
        SizeChange change;
        std::string line;
    };
    const Case cases[] = {
        {"orders.csv", 20992, {false, 512},
         "orders.csv" + std::string(20, ' ') + " \tFilesize = 20992" + std::string(5, ' ') + " \tChange = 512\n"},
        {"audit.log", 0, {false, 0},
         "audit.log" + std::string(21, ' ') + " \tFilesize = 0" + std::string(9, ' ') + " \tChange = 0\n"},
        {"shrinking.log", 4000, {true, 1000},
         "shrinking.log" + std::string(17, ' ') + " \tFilesize = 4000" + std::string(6, ' ') +
             " \tChange = -1000\n"},
        {name29, 4294967295u, {false, 4294967295u},
         name29 + " " + " \tFilesize = 4294967295 \tChange = 4294967295\n"},
        {name30, 65535, {false, 65535}, name30 + " \tFilesize = 65535" + std::string(5, ' ') + " \tChange = 65535\n"},
        {name45, 7, {false, 7}, name45 + " \tFilesize = 7" + std::string(9, ' ') + " \tChange = 7\n"},
        // Changes beyond the signed 32-bit range are the true difference.
        {"grew.bin", 4294967295u, {false, 4294967295u},
         "grew.bin" + std::string(22, ' ') + " \tFilesize = 4294967295 \tChange = 4294967295\n"},
        {"shrank.bin", 0, {true, 4294967295u},
         "shrank.bin" + std::string(20, ' ') + " \tFilesize = 0" + std::string(9, ' ') +
             " \tChange = -4294967295\n"},
        {"half.bin", 1, {true, 3000000000u},
         "half.bin" + std::string(22, ' ') + " \tFilesize = 1" + std::string(9, ' ') + " \tChange = -3000000000\n"},
        // Sizes of 4 GiB and more: ten digits still fill the column, more
        // than ten get no blanks at all.
        {"five.img", 5368709120u, {false, 1073741824u},
         "five.img" + std::string(22, ' ') + " \tFilesize = 5368709120 \tChange = 1073741824\n"},
        {"dump.sql", 107374182400u, {true, 1},
         "dump.sql" + std::string(22, ' ') + " \tFilesize = 107374182400 \tChange = -1\n"},
        {"max.bin", std::numeric_limits<std::uint64_t>::max(), {true, std::numeric_limits<std::uint64_t>::max()},
         "max.bin" + std::string(23, ' ') + " \tFilesize = 18446744073709551615 \tChange = -18446744073709551615\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendFoundLine(out, c.name, c.size, c.change);
        EXPECT_EQ(out, c.line);
    }
}

// The markers of the rules that fire come after the change, stale first,
// before the line break; the widest numbers fit.
TEST(ReportLineTest, FoundLineCarriesTheMarkersOfTheRulesThatFire) {
    const std::string head = "backup.zip" + std::string(20, ' ') + " \tFilesize = 512" + std::string(7, ' ') +
                             " \tChange = 0";
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    Freshness stale;
    stale.of(RuleKey::MaxAge) = {true, 49, 26};
    Freshness small;
    small.of(RuleKey::MinSize) = {true, 512, 1024};
    Freshness both;
    both.of(RuleKey::MaxAge) = {true, most, 26};
    both.of(RuleKey::MinSize) = {true, 512, most};
    struct Case {
        const Freshness& freshness;
        std::string tail;
    };
    const Case cases[] = {
        {Freshness(), "\n"},
        {stale, "\t***STALE 49 hour(s)***\n"},
        {small, "\t***TOO SMALL, under 1024 bytes***\n"},
        {both,
         "\t***STALE 18446744073709551615 hour(s)***\t***TOO SMALL, under 18446744073709551615 bytes***\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendFoundLine(out, "backup.zip", 512, {false, 0}, c.freshness);
        EXPECT_EQ(out, head + c.tail);
    }
}

TEST(ReportLineTest, MissingLineShowsTheCounterMagnitude) {
    struct Case {
        std::string name;
        std::int32_t counter;
        std::string line;
    };
    const std::string pad20(20, ' ');
    const Case cases[] = {
        {"legacy.dat", 1, "legacy.dat" + pad20 + " \t***LOGS MISSING 1 day(s)***\n"},
        {"legacy.dat", 3, "legacy.dat" + pad20 + " \t***LOGS MISSING 3 day(s)***\n"},
        {"legacy.dat", -5, "legacy.dat" + pad20 + " \t***LOGS MISSING AT LEAST 5 day(s)***\n"},
        {"legacy.dat", -30, "legacy.dat" + pad20 + " \t***LOGS MISSING AT LEAST 30 day(s)***\n"},
        {"legacy.dat", std::numeric_limits<std::int32_t>::max(),
         "legacy.dat" + pad20 + " \t***LOGS MISSING 2147483647 day(s)***\n"},
        {"legacy.dat", std::numeric_limits<std::int32_t>::min(),
         "legacy.dat" + pad20 + " \t***LOGS MISSING AT LEAST 2147483648 day(s)***\n"},
        {std::string(29, 'x'), 2, std::string(29, 'x') + "  \t***LOGS MISSING 2 day(s)***\n"},
        {std::string(31, 'y'), 2, std::string(31, 'y') + " \t***LOGS MISSING 2 day(s)***\n"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendMissingLine(out, c.name, c.counter);
        EXPECT_EQ(out, c.line);
    }
}

TEST(ReportLineTest, NewEntryMissingLineIsFixed) {
    std::string out;
    appendNewEntryMissingLine(out, "new_feed.txt");
    EXPECT_EQ(out, "new_feed.txt" + std::string(18, ' ') + " \t***LOGS MISSING AT LEAST 1 day(s)***\n");
    out.clear();
    appendNewEntryMissingLine(out, std::string(30, 'z'));
    EXPECT_EQ(out, std::string(30, 'z') + " \t***LOGS MISSING AT LEAST 1 day(s)***\n");
}

}  // namespace
}  // namespace fenmar
