#include "clock/utc_time.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

TEST(UtcTimeTest, TicksAreWrittenAsRfc3339WithSevenDecimals) {
    struct Case {
        std::uint64_t ticks;
        const char* text;
    };
    const Case cases[] = {
        {0, "1601-01-01T00:00:00.0000000Z"},
        {ticksFromCivil(2008, 6, 15, 12, 0, 0), "2008-06-15T12:00:00.0000000Z"},
        {ticksFromCivil(2026, 12, 26, 2, 17, 21) + 1234567, "2026-12-26T02:17:21.1234567Z"},
        {ticksFromCivil(2000, 2, 29, 23, 59, 59) + 9999999, "2000-02-29T23:59:59.9999999Z"},
        {ticksFromCivil(1900, 3, 1, 0, 0, 0), "1900-03-01T00:00:00.0000000Z"},
        {ticksFromCivil(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59.0000000Z"},
        // The last FILETIME the system takes: a five-digit year.
        {0x7FFFFFFFFFFFFFFFULL, "30828-09-14T02:48:05.4775807Z"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendUtcTime(out, c.ticks);
        EXPECT_EQ(out, c.text);
    }
}

}  // namespace
}  // namespace fenmar
