// Runs over several simulated days, each run reading the list that the
// run before it left behind.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "clock/run_stamp.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_support.h"

namespace fenmar {
namespace {

using testing::stampText;

// Pads the values that months, days and hours take: 6 gives "06", 16 stays "16". Numbers below
// zero are outside its range, as -1 would give "0-1".
std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// What the report says of the entry on one day, under its expanded name.
struct Notice {
    // Found fills size and change, Missing fills counter, and NewEntryMissing fills none of them,
    // because its report line is built from the name alone. Fields that a kind does not use stay 0
    // and are not read by reportLine.
    enum class Kind { Found, Missing, NewEntryMissing } kind;
    std::uint32_t size = 0;
    // The difference of two unsigned 32-bit sizes needs a sign and one more bit, so this is wider
    // than size: 250 bytes after 300 is -50.
    std::int64_t change = 0;
    // A positive counter is an exact number of days, a negative one a lower bound: 4 means missing
    // for four days, -5 for at least five.
    std::int32_t counter = 0;
};
Notice found(std::uint32_t size, std::int64_t change) { return {Notice::Kind::Found, size, change, 0}; }
Notice missing(std::int32_t counter) { return {Notice::Kind::Missing, 0, 0, counter}; }
Notice newEntryMissing() { return {Notice::Kind::NewEntryMissing, 0, 0, 0}; }

std::string reportLine(const std::string& name, const Notice& notice) {
    switch (notice.kind) {
        case Notice::Kind::Found:
            return testing::foundLine(name, notice.size, notice.change);
        case Notice::Kind::Missing:
            return testing::missingLine(name, notice.counter);
        case Notice::Kind::NewEntryMissing:
            // Leaves the switch for the return below it, so the function ends in a return whatever
            // the kind. Without a default label, a compiler that warns about unhandled enumerators
            // can still point out a kind added later.
            break;
    }
    return testing::newEntryMissingLine(name);
}

// One run: the clock and the file it meets, then the list line, the report line and the exit code
// it must leave. Runs start on the full hour. listLine keeps the "#" of the template, while the
// notice is reported under the dated name.
struct Day {
    const char* what;
    int year, month, day, hour;
    bool storedStampUnusable;  // the stored stamp lies after this run
    long foundSize;            // -1: the file is not there today
    const char* listLine;
    Notice notice;
    ExitCode code;
};

// Runs `days` in order under D:\feeds\ on one fake platform whose list
// starts as `firstList`; `name` is the entry's template.
void runDays(const std::string& firstList, const std::string& name, const std::vector<Day>& days) {
    // Made once, outside the loop, and its files are not reset between days, so each run reads the
    // stamp and the counters that the one before it wrote. A wrong list on one day therefore
    // upsets the following days too.
    FakePlatform platform('\\');
    platform.files[WatchListName] = firstList;
    for (const Day& day : days) {
        SCOPED_TRACE(day.what);
        platform.setTime(day.year, day.month, day.day, day.hour, 0, 0);
        const std::string date = twoDigits(day.month) + "-" + twoDigits(day.day) + "-" + std::to_string(day.year);
        // Only the first "#" is replaced, and a name without one is left alone: on 16 June 2008
        // "backup_#.zip" becomes "backup_06-16-2008.zip", while "new_feed.txt" stays as it is.
        std::string expanded = name;
        std::size_t mark = expanded.find('#');
        if (mark != std::string::npos) expanded.replace(mark, 1, date);
        const std::string path = "D:\\feeds\\" + expanded;

        // The file of the day before has to go first; under a fixed name it would otherwise still
        // be found on a day whose foundSize is -1. A foundSize of 0 puts an empty file there,
        // which is not the same as none.
        platform.watched.clear();
        if (day.foundSize >= 0) platform.watched[path] = FileSize{0, static_cast<std::uint32_t>(day.foundSize)};
        if (day.storedStampUnusable) {
            std::string& list = platform.files[WatchListName];
            // Replaces everything before the first carriage return, so the list must begin with
            // its stamp and not with a comment or a rule line. 1 January of the next year lies
            // after any date in the run's own year: for 21 June 2008 it is 1 January 2009. The
            // line break and the entry behind it stay untouched.
            list.replace(0, list.find('\r'), stampText(ticksFromCivil(day.year + 1, 1, 1, 0, 0, 0)));
        }

        std::ostringstream console;
        const char* argv[] = {"C:\\tools\\fenmar.exe", "D:\\feeds\\"};
        EXPECT_EQ(runFenmar(2, argv, platform, console), day.code);

        const std::string time = twoDigits(day.hour) + "h 00m 00s";
        std::string consoleTail = "current date is " + date + "\ncurrent time is " + time + "\nLooking for " + path +
                                  "... " + (day.foundSize >= 0 ? "FOUND.\n" : "NOT FOUND.\n");
        const std::string& shown = console.str();
        // Only the end of the output is compared, since the banner comes before it. On a shorter
        // output the subtraction below would wrap around and substr would throw; this fatal
        // assertion leaves runDays first, and the remaining days are not run.
        ASSERT_GE(shown.size(), consoleTail.size());
        EXPECT_EQ(shown.substr(shown.size() - consoleTail.size()), consoleTail);

        // The new stamp must be this run's own time, also where the stored one was unusable,
        // because the next run counts its days from it. Comparing the whole list catches a lost or
        // doubled entry as well.
        EXPECT_EQ(platform.files[WatchListName], stampText(platform.ticks) + "\r\n" + day.listLine + "\r\n");
        EXPECT_EQ(platform.files[ReportName],
                  testing::asFileText(testing::reportHeader(date, time) + reportLine(expanded, day.notice)));
        EXPECT_EQ(platform.files.size(), 3u);  // the list, the report, the JSON report
    }
}

TEST(ScenarioTest, DatedBackupMissedOverAWeekAndFoundAgain) {
    // Days are counted by the calendar from the stored stamp. Tuesday adds 1 and its second run
    // adds 0; Friday at 9 is only 64 hours after Tuesday at 17 and still adds 3, which makes 4.
    const std::string firstList = stampText(ticksFromCivil(2008, 6, 15, 9, 0, 0)) + "\r\nbackup_#.zip 0 1000000\r\n";
    // With Saturday's stamp in the future the elapsed days cannot be told, so one day is added and
    // the sign turns: 4 becomes -5, then -6 on Sunday. Finding the file sets the counter to 0 and
    // compares with the last size seen, 1050000 - 1048576 = 1424. From 23 June to 3 August 41 days
    // pass, yet the list gets -30, at least 30 days.
    runDays(firstList, "backup_#.zip",
            {
                {"Monday", 2008, 6, 16, 9, false, 1048576, "backup_#.zip 0 1048576",
                 found(1048576, 48576), ExitCode::NoFilesMissing},
                {"Tuesday", 2008, 6, 17, 9, false, -1, "backup_#.zip 1 1048576", missing(1),
                 ExitCode::FilesMissing},
                {"Tuesday, second run", 2008, 6, 17, 17, false, -1, "backup_#.zip 1 1048576",
                 missing(1), ExitCode::FilesMissing},
                {"Friday", 2008, 6, 20, 9, false, -1, "backup_#.zip 4 1048576", missing(4),
                 ExitCode::FilesMissing},
                {"Saturday, stored stamp unusable", 2008, 6, 21, 9, true, -1, "backup_#.zip -5 1048576",
                 missing(-5), ExitCode::FilesMissing},
                {"Sunday", 2008, 6, 22, 9, false, -1, "backup_#.zip -6 1048576",
                 missing(-6), ExitCode::FilesMissing},
                {"Monday, found again", 2008, 6, 23, 9, false, 1050000, "backup_#.zip 0 1050000",
                 found(1050000, 1424), ExitCode::NoFilesMissing},
                {"41 days later", 2008, 8, 3, 9, false, -1, "backup_#.zip -30 1050000",
                 missing(-30), ExitCode::FilesMissing},
            });
}

TEST(ScenarioTest, NewlyAddedNameCountsAtLeastDaysUntilFound) {
    // The entry starts as a bare name, with neither counter nor size. Its first miss is stored as
    // -1, a lower bound, and the next day gives -2. No size is stored when the file turns up, so
    // the change counts from 0 and equals the whole size, 300; a day later 250 - 300 gives -50.
    const std::string firstList = stampText(ticksFromCivil(2008, 6, 15, 9, 0, 0)) + "\r\nnew_feed.txt\r\n";
    runDays(firstList, "new_feed.txt",
            {
                {"first", 2008, 6, 16, 9, false, -1, "new_feed.txt -1", newEntryMissing(),
                 ExitCode::FilesMissing},
                {"next day", 2008, 6, 17, 9, false, -1, "new_feed.txt -2",
                 missing(-2), ExitCode::FilesMissing},
                {"two days later", 2008, 6, 19, 9, false, 300, "new_feed.txt 0 300",
                 found(300, 300), ExitCode::NoFilesMissing},
                {"next day, now a full entry", 2008, 6, 20, 9, false, 250, "new_feed.txt 0 250",
                 found(250, -50), ExitCode::NoFilesMissing},
            });
}

// A name the user indented in front of "PATH=" is a file entry; it must
// stay one, so that the names below it keep their directory run after run.
TEST(ScenarioTest, IndentedPathLikeNameStaysAnEntry) {
    FakePlatform platform('/');
    // There is no stamp line yet, so the first run has to put one in front. It writes the two
    // leading blanks back as one, and that one must survive each run, or the next would read a
    // path change.
    platform.files[WatchListName] = "  PATH=/srv/x\r\nreport.txt\r\n";
    // Only /data holds report.txt. If the line above it were taken for a path change, the search
    // would go to /srv/x and the FOUND line expected below would not appear.
    platform.watched["/data/report.txt"] = FileSize{0, 5};
    const char* argv[] = {"/usr/bin/fenmar", "/data"};
    for (int day = 15; day <= 17; ++day) {
        SCOPED_TRACE(day);
        platform.setTime(2008, 6, day, 12, 0, 0);
        std::ostringstream console;
        EXPECT_EQ(runFenmar(2, argv, platform, console), ExitCode::FilesMissing);
        EXPECT_NE(console.str().find("Looking for /data/report.txt... FOUND.\n"), std::string::npos);
        // Days 15, 16 and 17 give -1, -2 and -3.
        const std::string counter = day == 15 ? "-1" : std::to_string(-(day - 14));
        EXPECT_EQ(platform.files[WatchListName],
                  stampText(platform.ticks) + "\r\n PATH=/srv/x " + counter + "\r\nreport.txt 0 5\r\n");
    }
}

// A run on 15 June 2008 at 09:05:12 over six entries, the day after the
// previous run.
TEST(ScenarioTest, SixEntryRunGivesTheExpectedReportListAndConsole) {
    FakePlatform platform('\\');
    platform.setTime(2008, 6, 15, 9, 5, 12);
    // Exactly one day earlier, so a missing entry gains one day: backup_#.zip goes from 2 to 3 and
    // legacy.dat from -4 to -5, while the bare new_feed.txt starts at -1.
    const std::string stored = stampText(ticksFromCivil(2008, 6, 14, 9, 5, 12));
    // File names and expected lines are spelled out in this test instead of coming from
    // WatchListName and the line helpers, so a change to those shows up here. The comment ahead of
    // the stamp must keep its place.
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
    // An empty file is a found file: it is reported with size 0 and change 0, and its bare entry
    // becomes "audit.log 0 0".
    platform.watched["D:\\feeds\\audit.log"] = FileSize{0, 0};
    platform.watched["D:\\feeds\\shrinking.log"] = FileSize{0, 4000};

    std::ostringstream console;
    const char* argv[] = {"C:\\tools\\fenmar.exe", "D:\\feeds\\"};
    EXPECT_EQ(runFenmar(2, argv, platform, console), ExitCode::FilesMissing);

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
    EXPECT_EQ(console.str(), testing::bannerText() +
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
}

// A list that uses both rules, across a path-change line: a dated backup
// of which yesterday's full one is still there beside today's cut-off one
// (the newest match counts for the rules, the first match for the size),
// a fixed name left as it was two days ago, a file at exactly the size
// bound, and a rule ended before the last entry.
TEST(ScenarioTest, FreshnessAndSizeRulesFlagWhatIsThereButOldOrSmall) {
    FakePlatform platform;
    platform.setTime(2008, 6, 15, 9, 5, 12);
    const std::int64_t now = static_cast<std::int64_t>(platform.ticks);
    // Ten million ticks make a second, so an hour is 36,000,000,000 ticks, more than 32 bits can
    // hold; the LL suffixes keep the product in 64 bits.
    const std::int64_t hour = 3600LL * 10000000LL;
    auto put = [&platform](const std::string& path, std::uint32_t size, std::int64_t written) {
        platform.watched[path] = FileSize{0, size};
        platform.watchedTimes[path] = written;
    };
    // The newest backup is 1 hour old, within the 26 allowed, but its 512 bytes are under the 1024
    // that "1k" stands for, so only the size rule fires. orders.csv is stale at 49 hours.
    // exact.dat passes, since 1024 is not under 1024.
    put("/srv/backup/backup_06-14-2008.zip", 1048576, now - 25 * hour);
    put("/srv/backup/backup_06-15-2008.zip", 512, now - 1 * hour);
    put("/srv/feeds/orders.csv", 20992, now - 49 * hour);
    put("/srv/feeds/exact.dat", 1024, now - 2 * hour);
    put("/srv/feeds/old.log", 7, now - 100 * hour);
    const std::string stamp = stampText(ticksFromCivil(2008, 6, 14, 9, 0, 0));
    // Both rules stand ahead of the stamp and hold across the PATH lines. The later ";MAXAGE="
    // without a value ends the age rule alone: old.log is not stale at 100 hours, but its 7 bytes
    // are still too small.
    const std::string rules = ";MAXAGE=26h\r\n;MINSIZE=1k\r\n";
    platform.files[WatchListName] = rules + stamp +
                                    "\r\nPATH=/srv/backup\r\nbackup_*.zip 0 1048576\r\n"
                                    "PATH=/srv/feeds\r\norders.csv 0 20992\r\nexact.dat 0 1024\r\n"
                                    ";MAXAGE=\r\nold.log 0 7\r\n";
    // Each entry follows a PATH line, so nothing is looked for under /base.
    testing::RunOutcome outcome = testing::runOnFake(platform, {"/base"});
    // All the files are there; a rule that fires is enough for this exit code, although the
    // counters in the list stay 0.
    EXPECT_EQ(outcome.code, ExitCode::FilesMissing);
    EXPECT_EQ(outcome.console, testing::bannerText() +
                                   "current date is 06-15-2008\ncurrent time is 09h 05m 12s\n"
                                   "Looking for /srv/backup/backup_*.zip... TOO SMALL.\n"
                                   "Looking for /srv/feeds/orders.csv... STALE.\n"
                                   "Looking for /srv/feeds/exact.dat... FOUND.\n"
                                   "Looking for /srv/feeds/old.log... TOO SMALL.\n");
    // The rule lines stay where they were; counters and sizes as found.
    EXPECT_EQ(platform.files[WatchListName], rules + stampText(platform.ticks) +
                                                 "\r\nPATH=/srv/backup\r\nbackup_*.zip 0 1048576\r\n"
                                                 "PATH=/srv/feeds\r\norders.csv 0 20992\r\nexact.dat 0 1024\r\n"
                                                 ";MAXAGE=\r\nold.log 0 7\r\n");
    // A found line with the markers of the rules that fired before its
    // line break.
    auto marked = [](const std::string& name, std::uint32_t size, const std::string& markers) {
        // The line ends in a single "\n", which is cut off and put back behind the markers. The
        // change is fixed at 0 because each stored size equals the size reported.
        std::string line = testing::foundLine(name, size, 0);
        return line.substr(0, line.size() - 1) + markers + "\n";
    };
    const std::string tooSmall = "\t***TOO SMALL, under 1024 bytes***";
    EXPECT_EQ(platform.files[ReportName],
              testing::asFileText(testing::reportHeader("06-15-2008", "09h 05m 12s") +
                                  marked("backup_*.zip", 1048576, tooSmall) +
                                  marked("orders.csv", 20992, "\t***STALE 49 hour(s)***") +
                                  testing::foundLine("exact.dat", 1024, 0) + marked("old.log", 7, tooSmall)));
}

}  // namespace
}  // namespace fenmar
