#include "check/entry_outcome.h"

#include <gtest/gtest.h>

#include "tests/support/lookup_support.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "check/name_template.h"
#include "check/report_line.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_support.h"
#include "watchlist/entry_line.h"

namespace fenmar {
namespace {

struct EntryCase {
    const char* line;
    DayValues days;
    std::vector<std::pair<std::string, FileSize>> watched;
    std::string lookedUp;  // the full path on the console
    bool found;
    std::string listLine;
    std::string reportLine;  // as the report makes it: the decision shows in its numbers
};

// Each entry looked up under D:\feeds\ on 06-15-2008 and decided: the
// full path, the line written back and the report line.
TEST(EntryOutcomeTest, LookupDecisionListLineAndReportLineForEachOutcome) {
    const DayValues oneDay{true, 1, false};
    const DayValues rerun{true, 0, true};
    const DayValues unknown{false, 0, false};
    const EntryCase cases[] = {
        // A template: the console and report show the expansion, the list keeps the template.
        {"report_#.txt", oneDay, {{"D:\\feeds\\report_06-15-2008.txt", {0, 10}}},
         "D:\\feeds\\report_06-15-2008.txt", true, "report_#.txt 0 10",
         testing::foundLine("report_06-15-2008.txt", 10, 10)},
        // A found name-and-counter entry shows its size twice.
        {"feed.csv 4", oneDay, {{"D:\\feeds\\feed.csv", {0, 300}}}, "D:\\feeds\\feed.csv", true, "feed.csv 0 300",
         testing::foundLine("feed.csv", 300, 300)},
        // 4 GiB or more: both halves, recorded and shown whole.
        {"huge.iso -3 100", oneDay, {{"D:\\feeds\\huge.iso", {1, 5}}}, "D:\\feeds\\huge.iso", true,
         "huge.iso 0 4294967301", testing::foundLine("huge.iso", 4294967301u, 4294967201)},
        // A 10 GiB dump that shrank by half, and one recorded as 65535 by a
        // version that kept 32 bits: the true difference.
        {"dump.sql 0 10737418240", oneDay, {{"D:\\feeds\\dump.sql", {1, 1073741824u}}}, "D:\\feeds\\dump.sql", true,
         "dump.sql 0 5368709120", testing::foundLine("dump.sql", 5368709120u, -5368709120)},
        {"old.sql 0 65535", oneDay, {{"D:\\feeds\\old.sql", {2, 2147483648u}}}, "D:\\feeds\\old.sql", true,
         "old.sql 0 10737418240", testing::foundLine("old.sql", 10737418240u, 10737352705)},
        {"new.img", oneDay, {{"D:\\feeds\\new.img", {25, 0}}}, "D:\\feeds\\new.img", true,
         "new.img 0 107374182400", testing::foundLine("new.img", 107374182400u, 107374182400)},
        // A missed entry keeps a whole recorded size.
        {"gone.sql 2 107374182400", oneDay, {}, "D:\\feeds\\gone.sql", false, "gone.sql 3 107374182400",
         testing::missingLine("gone.sql", 3)},
        // The change is the true difference, also beyond 32 bits.
        {"big.bin 0 3000000000", oneDay, {{"D:\\feeds\\big.bin", {0, 100}}}, "D:\\feeds\\big.bin", true,
         "big.bin 0 100", testing::foundLine("big.bin", 100, -2999999900)},
        // A pattern: the report shows the pattern, the size is the first match's.
        {"*.log", oneDay, {{"D:\\feeds\\b.log", {0, 200}}, {"D:\\feeds\\a.log", {0, 100}}}, "D:\\feeds\\*.log", true,
         "*.log 0 100", testing::foundLine("*.log", 100, 100)},
        // A name reaching into a subdirectory below the prefix.
        {"sub\\x_#.dat 0 5", oneDay, {{"D:\\feeds\\sub\\x_06-15-2008.dat", {0, 5}}},
         "D:\\feeds\\sub\\x_06-15-2008.dat", true, "sub\\x_#.dat 0 5",
         testing::foundLine("sub\\x_06-15-2008.dat", 5, 0)},
        // The second '#' is looked up as it is.
        {"a#b#.log 7 100", oneDay, {{"D:\\feeds\\a06-15-2008b06-15-2008.log", {0, 1}}},
         "D:\\feeds\\a06-15-2008b#.log", false, "a#b#.log 8 100",
         testing::missingLine("a06-15-2008b#.log", 8)},
        // Extra spacing and a fourth field are not kept.
        {"spaced.log   7 \t 100 extra", oneDay, {}, "D:\\feeds\\spaced.log", false, "spaced.log 8 100",
         testing::missingLine("spaced.log", 8)},
        {"kept.log 3 10", rerun, {}, "D:\\feeds\\kept.log", false, "kept.log 3 10",
         testing::missingLine("kept.log", 3)},
        {"legacy.dat -4", unknown, {}, "D:\\feeds\\legacy.dat", false, "legacy.dat -5",
         testing::missingLine("legacy.dat", -5)},
        // A missed name-only entry is -1 whatever the run-wide values.
        {"new_feed.txt", rerun, {}, "D:\\feeds\\new_feed.txt", false, "new_feed.txt -1",
         testing::newEntryMissingLine("new_feed.txt")},
        {"new_feed.txt", DayValues{true, 41, false}, {}, "D:\\feeds\\new_feed.txt", false, "new_feed.txt -1",
         testing::newEntryMissingLine("new_feed.txt")},
        {"new_feed.txt", unknown, {}, "D:\\feeds\\new_feed.txt", false, "new_feed.txt -1",
         testing::newEntryMissingLine("new_feed.txt")},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.line);
        FakePlatform platform('\\');
        for (const auto& [path, size] : c.watched) platform.watched[path] = size;
        WatchEntry entry;
        EntryShape shape = parseEntryLine(c.line, entry);
        ASSERT_NE(shape, EntryShape::CommentOrBlank);

        std::string expanded;
        std::string fullPath;
        expandNameTemplate(entry.name, "06-15-2008", expanded);
        testing::buildFullPath("D:\\feeds\\", expanded, fullPath);
        EXPECT_EQ(fullPath, c.lookedUp);
        LookupResult result = testing::lookUpFile(platform, fullPath);
        EntryOutcome outcome = decideEntry(entry, shape, result.found, result.size, c.days);
        EXPECT_EQ(outcome.found, c.found);
        std::string listLine;
        appendEntryLine(listLine, entry.name, outcome.counter, outcome.withSize, outcome.recordedSize);
        EXPECT_EQ(listLine, c.listLine);
        std::string reportLine;
        appendReportLine(reportLine, expanded, outcome);
        EXPECT_EQ(reportLine, c.reportLine);
        EXPECT_EQ(platform.calls.back(), "find " + c.lookedUp);
    }
}

// Beyond what a signed 64-bit number holds: the sizes at both ends.
TEST(EntryOutcomeTest, ChangeIsExactForAnyTwoSizes) {
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    WatchEntry entry;
    ASSERT_EQ(parseEntryLine("top.bin 0 18446744073709551615", entry), EntryShape::FullEntry);
    EntryOutcome shrank = decideEntry(entry, EntryShape::FullEntry, true, FileSize{0, 0}, DayValues{true, 1, false});
    EXPECT_TRUE(shrank.change.shrank);
    EXPECT_EQ(shrank.change.magnitude, top);
    entry.size = 0;
    EntryOutcome grew =
        decideEntry(entry, EntryShape::FullEntry, true, FileSize{0xFFFFFFFFu, 0xFFFFFFFFu}, DayValues{true, 1, false});
    EXPECT_FALSE(grew.change.shrank);
    EXPECT_EQ(grew.change.magnitude, top);
    EXPECT_EQ(grew.recordedSize, top);
}

}  // namespace
}  // namespace fenmar
