#include "check/check_entry.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "app/switches.h"
#include "clock/run_stamp.h"
#include "platform/fake_platform.h"

namespace fenmar {
namespace {

// The name column of a report line: the name and blanks up to column 30.
std::string column(const std::string& name) {
    return name.size() >= 30 ? name : name + std::string(30 - name.size(), ' ');
}

// One entry checked under D:\feeds\ on 06-15-2008, with the new list and
// the report written into the fake's files.
struct Harness {
    Harness()
        : newListFile(platform.openForWriting("new")),
          reportFile(platform.openForWriting("report")),
          newList(newListFile.get()),
          report(reportFile.get()),
          check(platform, console, newList, report) {
        check.date = "06-15-2008";
        platform.calls.clear();
    }
    FakePlatform platform{'\\'};
    std::ostringstream console;
    std::unique_ptr<OutputFile> newListFile;
    std::unique_ptr<OutputFile> reportFile;
    TextWriter newList;
    TextWriter report;
    EntryCheck check;
};

struct EntryCase {
    const char* line;
    DayValues days;
    std::vector<std::pair<std::string, FileSize>> watched;
    std::string lookedUp;  // the full path on the console
    bool found;
    std::string listLine;
    std::string reportLine;
};

TEST(CheckFileEntryTest, WritesConsoleListAndReportForEachOutcome) {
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
        auto h = std::make_unique<Harness>();
        for (const auto& [path, size] : c.watched) h->platform.watched[path] = size;
        WatchEntry entry;
        EntryShape shape = parseEntryLine(c.line, entry);
        ASSERT_NE(shape, CommentOrBlank);

        EXPECT_EQ(checkFileEntry(h->check, "D:\\feeds\\", entry, shape, c.days), c.found);
        ASSERT_TRUE(h->newList.finish());
        ASSERT_TRUE(h->report.finish());

        EXPECT_EQ(h->console.str(), "Looking for " + c.lookedUp + "... " + (c.found ? "FOUND.\n" : "NOT FOUND.\n"));
        EXPECT_EQ(h->platform.files["new"], c.listLine + "\r\n");
        std::string report = c.reportLine;
        report.insert(report.size() - 1, "\r");
        EXPECT_EQ(h->platform.files["report"], report);
        // The search is closed exactly when it opened.
        EXPECT_EQ(h->platform.openSearches, 0);
        std::vector<std::string> calls{"find " + c.lookedUp};
        if (c.found) calls.push_back("find-close");
        calls.insert(calls.end(), {"sync new", "close new", "sync report", "close report"});
        EXPECT_EQ(h->platform.calls, calls);
    }
}

std::string stampText(std::uint64_t ticks) {
    std::string text;
    appendStampText(text, stampFromTicks(ticks));
    return text;
}

// A run on 15 June 2008 at 09:05:12 over six entries, the day after the
// previous run.
TEST(CheckFileEntryTest, SixEntryRunGivesTheExpectedReportListAndConsole) {
    FakePlatform platform('\\');
    platform.setTime(2008, 6, 15, 9, 5, 12);
    const std::string stored = stampText(ticksFromCivil(2008, 6, 14, 9, 5, 12));
    platform.files["fenmar.cfg"] =
        "; daily feeds\r\n" + stored +
        "\r\n"
        "orders.csv 0 20480\r\n"
        "backup_#.zip 2 1048576\r\n"
        "audit.log\r\n"
        "legacy.dat -4\r\n"
        "new_feed.txt\r\n"
        "shrinking.log 0 5000\r\n";
    platform.watched["D:\\feeds\\orders.csv"] = FileSize{0, 20992};
    platform.watched["D:\\feeds\\audit.log"] = FileSize{0, 0};
    platform.watched["D:\\feeds\\shrinking.log"] = FileSize{0, 4000};

    std::ostringstream console;
    const char* argv[] = {"C:\\tools\\fenmar.exe", "D:\\feeds\\"};
    EXPECT_EQ(runFenmar(2, argv, platform, console), FilesMissing);

    EXPECT_EQ(platform.files["fmreport.txt"],
              "MRV Fenmar Report for 06-15-2008 at 09h 05m 12s\r\n"
              "\r\n"
              "orders.csv                     \tFilesize = 20992      \tChange = 512\r\n"
              "backup_06-15-2008.zip          \t***LOGS MISSING 3 day(s)***\r\n"
              "audit.log                      \tFilesize = 0          \tChange = 0\r\n"
              "legacy.dat                     \t***LOGS MISSING AT LEAST 5 day(s)***\r\n"
              "new_feed.txt                   \t***LOGS MISSING AT LEAST 1 day(s)***\r\n"
              "shrinking.log                  \tFilesize = 4000       \tChange = -1000\r\n");
    EXPECT_EQ(platform.files["fenmar.cfg"], "; daily feeds\r\n" + stampText(platform.ticks) +
                                                "\r\n"
                                                "orders.csv 0 20992\r\n"
                                                "backup_#.zip 3 1048576\r\n"
                                                "audit.log 0 0\r\n"
                                                "legacy.dat -5\r\n"
                                                "new_feed.txt -1\r\n"
                                                "shrinking.log 0 4000\r\n");
    std::ostringstream banner;
    printScreen(BannerOnly, banner);
    EXPECT_EQ(console.str(), banner.str() +
                                 "current date is 06-15-2008\n"
                                 "current time is 09h 05m 12s\n"
                                 "Looking for D:\\feeds\\orders.csv... FOUND.\n"
                                 "Looking for D:\\feeds\\backup_06-15-2008.zip... NOT FOUND.\n"
                                 "Looking for D:\\feeds\\audit.log... FOUND.\n"
                                 "Looking for D:\\feeds\\legacy.dat... NOT FOUND.\n"
                                 "Looking for D:\\feeds\\new_feed.txt... NOT FOUND.\n"
                                 "Looking for D:\\feeds\\shrinking.log... FOUND.\n");
    EXPECT_EQ(platform.files.count("fenmar.tmp"), 0u);
    EXPECT_EQ(platform.files.count("fmreport.tmp"), 0u);
    EXPECT_EQ(platform.openSearches, 0);
}

}  // namespace
}  // namespace fenmar
