#include "check/entry_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "check/name_template.h"
#include "check/report_line.h"
#include "tests/support/fake_platform.h"
#include "watchlist/entry_line.h"

namespace fenmar {
namespace {

// The name column of a report line: the name and blanks up to column 30.
std::string column(const std::string& name) {
    return name.size() >= 30 ? name : name + std::string(30 - name.size(), ' ');
}

struct EntryCase {
    const char* line;
    DayValues days;
    std::vector<std::pair<std::string, FileSize>> watched;
    std::string lookedUp;  // the full path on the console
    bool found;
    std::string listLine;
    std::string reportLine;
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
         column("report_06-15-2008.txt") + " \tFilesize = 10" + std::string(8, ' ') + " \tChange = 10\n"},
        // A found name-and-counter entry shows its size twice.
        {"feed.csv 4", oneDay, {{"D:\\feeds\\feed.csv", {0, 300}}}, "D:\\feeds\\feed.csv", true, "feed.csv 0 300",
         column("feed.csv") + " \tFilesize = 300" + std::string(7, ' ') + " \tChange = 300\n"},
        // 4 GiB or more is recorded as 65535.
        {"huge.iso -3 100", oneDay, {{"D:\\feeds\\huge.iso", {1, 5}}}, "D:\\feeds\\huge.iso", true,
         "huge.iso 0 65535", column("huge.iso") + " \tFilesize = 65535" + std::string(5, ' ') + " \tChange = 65435\n"},
        // The change is the true difference, also beyond 32 bits.
        {"big.bin 0 3000000000", oneDay, {{"D:\\feeds\\big.bin", {0, 100}}}, "D:\\feeds\\big.bin", true,
         "big.bin 0 100", column("big.bin") + " \tFilesize = 100" + std::string(7, ' ') + " \tChange = -2999999900\n"},
        // A pattern: the report shows the pattern, the size is the first match's.
        {"*.log", oneDay, {{"D:\\feeds\\b.log", {0, 200}}, {"D:\\feeds\\a.log", {0, 100}}}, "D:\\feeds\\*.log", true,
         "*.log 0 100", column("*.log") + " \tFilesize = 100" + std::string(7, ' ') + " \tChange = 100\n"},
        // A name reaching into a subdirectory below the prefix.
        {"sub\\x_#.dat 0 5", oneDay, {{"D:\\feeds\\sub\\x_06-15-2008.dat", {0, 5}}},
         "D:\\feeds\\sub\\x_06-15-2008.dat", true, "sub\\x_#.dat 0 5",
         column("sub\\x_06-15-2008.dat") + " \tFilesize = 5" + std::string(9, ' ') + " \tChange = 0\n"},
        // The second '#' is looked up as it is.
        {"a#b#.log 7 100", oneDay, {{"D:\\feeds\\a06-15-2008b06-15-2008.log", {0, 1}}},
         "D:\\feeds\\a06-15-2008b#.log", false, "a#b#.log 8 100",
         column("a06-15-2008b#.log") + " \t***LOGS MISSING 8 day(s)***\n"},
        // Extra spacing and a fourth field are not kept.
        {"spaced.log   7 \t 100 extra", oneDay, {}, "D:\\feeds\\spaced.log", false, "spaced.log 8 100",
         column("spaced.log") + " \t***LOGS MISSING 8 day(s)***\n"},
        {"kept.log 3 10", rerun, {}, "D:\\feeds\\kept.log", false, "kept.log 3 10",
         column("kept.log") + " \t***LOGS MISSING 3 day(s)***\n"},
        {"legacy.dat -4", unknown, {}, "D:\\feeds\\legacy.dat", false, "legacy.dat -5",
         column("legacy.dat") + " \t***LOGS MISSING AT LEAST 5 day(s)***\n"},
        // A missed name-only entry is -1 whatever the run-wide values.
        {"new_feed.txt", rerun, {}, "D:\\feeds\\new_feed.txt", false, "new_feed.txt -1",
         column("new_feed.txt") + " \t***LOGS MISSING AT LEAST 1 day(s)***\n"},
        {"new_feed.txt", DayValues{true, 41, false}, {}, "D:\\feeds\\new_feed.txt", false, "new_feed.txt -1",
         column("new_feed.txt") + " \t***LOGS MISSING AT LEAST 1 day(s)***\n"},
        {"new_feed.txt", unknown, {}, "D:\\feeds\\new_feed.txt", false, "new_feed.txt -1",
         column("new_feed.txt") + " \t***LOGS MISSING AT LEAST 1 day(s)***\n"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.line);
        FakePlatform platform('\\');
        for (const auto& [path, size] : c.watched) platform.watched[path] = size;
        WatchEntry entry;
        EntryShape shape = parseEntryLine(c.line, entry);
        ASSERT_NE(shape, EntryShape::CommentOrBlank);

        EntryLookup lookup;
        lookUpEntry(platform, "D:\\feeds\\", entry.name, "06-15-2008", lookup);
        EXPECT_EQ(lookup.fullPath, c.lookedUp);
        EntryOutcome outcome = decideEntry(entry, shape, lookup.result.found(), lookup.result.size(), c.days);
        EXPECT_EQ(outcome.found, c.found);
        std::string listLine;
        appendEntryLine(listLine, entry.name, outcome.counter, outcome.withSize, outcome.recordedSize);
        EXPECT_EQ(listLine, c.listLine);
        std::string reportLine;
        appendReportLine(reportLine, lookup.expanded, outcome);
        EXPECT_EQ(reportLine, c.reportLine);

        // The search stays open until the entry has been handled, and is
        // closed exactly when it opened.
        EXPECT_EQ(platform.openSearches, c.found ? 1 : 0);
        lookup.result = LookupResult();
        EXPECT_EQ(platform.openSearches, 0);
        std::vector<std::string> calls{"find " + c.lookedUp};
        if (c.found) calls.push_back("find-close");
        EXPECT_EQ(platform.calls, calls);
    }
}

}  // namespace
}  // namespace fenmar
