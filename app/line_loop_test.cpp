/*
 * Drives the line loop over small in-memory lists and checks what it writes, what it looks up and
 * what it shows. ListRun stores the given lines as a fake file, wires writers and sinks to a
 * LineLoop, reads the list to its end and hands back the new list as text. A test first fills in
 * the watched files, the clock and the mode, then calls run(), and only then inspects lookups(),
 * the day count or the console. The expected texts rest on the fake clock's fixed time, so stamps
 * and day counts are exact.
 */
#include "app/line_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "clock/run_stamp.h"
#include "tests/support/fake_platform.h"
#include "tests/support/flush_recorder.h"
#include "tests/support/run_support.h"

namespace fenmar {
namespace {

// Seconds are fixed at zero, so stamps made here differ from the clock's noon by whole minutes.
std::string stampTextAt(int year, int month, int day, int hour, int minute) {
    return testing::stampText(ticksFromCivil(year, month, day, hour, minute, 0));
}

// Whether everything written to `console` so far has been flushed.
bool allFlushed(const FlushRecorder& console) {
    // Each recorded flush holds the whole text up to that moment, so the last one equals str()
    // only when nothing was written after it. A console never flushed answers false, even if it is
    // empty.
    return !console.flushes.empty() && console.flushes.back() == console.str();
}

// The fake clock stands at 15 June 2008 12:00:00 UTC.
const std::string NewStamp = "1446912000:29937375";
// Exactly 24 hours before the fake clock, which gives one elapsed day and no same-day rerun.
const std::string DayBefore = stampTextAt(2008, 6, 14, 12, 0);
// Four hours before the clock on the same date, which gives zero elapsed days and a same-day
// rerun.
const std::string EarlierToday = stampTextAt(2008, 6, 15, 8, 0);

// One pass over a list: the fake platform, the new list and the report
// over fake files, and a recording console.
struct ListRun {
    // The base directory carries its closing separator: names are appended to it directly, as in
    // "/base/" and "b.dat".
    explicit ListRun(char separator = '/', const std::string& base = "/base/")
        : platform(separator), base_(base) {}

    // Reads `lines` as a list and answers the new list, its CR LF breaks
    // shown as "\n".
    std::string run(const std::vector<std::string>& lines) {
        // Every line, the last included, gets a CR LF, and no lines at all make an empty file.
        std::string list;
        for (const std::string& line : lines) list += line + "\r\n";
        platform.files["list"] = list;
        // The files, writers and sinks are members rather than locals because each layer refers to
        // the one below by pointer or reference, and the loop is still queried after run()
        // returns.
        newListFile = platform.openForWriting("new");
        reportFile = platform.openForWriting("report");
        newList = std::make_unique<TextWriter>(newListFile.get());
        report = std::make_unique<TextWriter>(reportFile.get());
        std::unique_ptr<InputFile> listFile = platform.openForReading("list");
        LineReader reader(*listFile);
        // Serially, so that the lookups are made in list order, as the
        // tests below look for them; that workers change nothing is the
        // differential tests' business (line_loop_ahead_test.cpp).
        consoleSink = std::make_unique<ConsoleSink>(console);
        newListSink = std::make_unique<WriterSink>(*newList);
        reportSink = std::make_unique<WriterSink>(*report);
        LoopSetup setup;
        setup.sinks[indexOf(Stream::Console)] = consoleSink.get();
        setup.sinks[indexOf(Stream::NewList)] = newListSink.get();
        setup.sinks[indexOf(Stream::Report)] = reportSink.get();
        setup.lookahead = lookahead;
        setup.classify = classify;
        // The date text agrees with the fake clock; it is what a # in a file name is replaced by
        // for the lookup.
        loop = std::make_unique<LineLoop>(platform, base_, DateAndTime{"06-15-2008", "12h 00m 00s"}, setup);
        // Drops whatever was recorded while the files were opened and the loop was built, so that
        // lookups() reports the reading alone.
        platform.calls.clear();
        EXPECT_EQ(loop->readList(reader), ReadOutcome::ListEnded);
        // The text is taken from the fake file only after the writer has finished without an
        // error.
        EXPECT_TRUE(newList->finish());
        std::string text = platform.files["new"];
        std::string shown;
        for (std::size_t at = 0; at < text.size(); ++at) {
            // Only a full CR LF pair is folded: in "a\r\nb" the match at 1 adds one "\n" and skips
            // to 3. A CR standing alone stays visible and fails the comparison. At the last
            // character compare() sees just one character, so it cannot match or run past the end.
            if (text.compare(at, 2, "\r\n") == 0) {
                shown.push_back('\n');
                ++at;
            } else {
                shown.push_back(text[at]);
            }
        }
        return shown;
    }

    // The paths that were looked up, in order.
    std::vector<std::string> lookups() const {
        std::vector<std::string> paths;
        for (const std::string& call : platform.calls) {
            // Recorded lookups read "find " and then the path; the five leading characters are cut
            // off and other calls are passed over.
            if (call.compare(0, 5, "find ") == 0) paths.push_back(call.substr(5));
        }
        return paths;
    }

    // Needs a run() before it, since the loop does not exist until then.
    void expectDays(bool known, int days, bool rerun) {
        EXPECT_EQ(loop->days().elapsedKnown, known);
        EXPECT_EQ(loop->days().elapsedDays, days);
        EXPECT_EQ(loop->days().sameDayRerun, rerun);
    }

    // Declaration order matters: members are destroyed in reverse, so the loop goes first, then
    // the sinks, writers and files it works through, and the platform last.
    FakePlatform platform;
    std::string base_;
    FlushRecorder consoleText;
    // Built on consoleText, which therefore has to be declared above it.
    std::ostream console{&consoleText};
    std::unique_ptr<OutputFile> newListFile;
    std::unique_ptr<OutputFile> reportFile;
    std::unique_ptr<TextWriter> newList;
    std::unique_ptr<TextWriter> report;
    std::unique_ptr<ConsoleSink> consoleSink;
    std::unique_ptr<WriterSink> newListSink;
    std::unique_ptr<WriterSink> reportSink;
    // This and classify are read when run() builds the loop, so a test has to change them before
    // that.
    Lookahead lookahead = Lookahead::Serial;
    LineClassifier classify = classifyLine;
    std::unique_ptr<LineLoop> loop;
};

// Counts its calls, from every thread.
std::atomic<std::size_t> classified{0};
ListLine countingClassifier(std::string_view line, char separator, bool atStampSlot, std::string& path) {
    classified.fetch_add(1);
    return classifyLine(line, separator, atStampSlot, path);
}

// Every line is classified once, by the loop, whoever runs its chunk:
// before the slot, at it, after it, path-change and rule lines among them.
TEST(LineLoopTest, EveryLineIsClassifiedOnce) {
    // The stored stamp comes fifth, so the four lines above it are classified before the slot.
    std::vector<std::string> lines{"; head", "PATH=/data", ";MAXAGE=2h", "", DayBefore};
    for (int i = 0; i < 5000; ++i) {
        lines.push_back(i % 100 == 0 ? "PATH=/other" : i % 77 == 0 ? ";MINSIZE=1k" : "a.log 0 1");
    }
    for (Lookahead lookahead : {Lookahead::Serial, Lookahead::Automatic, Lookahead::Always}) {
        ListRun r;
        r.lookahead = lookahead;
        r.classify = countingClassifier;
        // The counter is shared by the whole file and has to start from zero for each mode; each
        // then has to reach 5005.
        classified = 0;
        r.run(lines);
        EXPECT_EQ(classified.load(), lines.size());
    }
}

// Without a stored stamp the new one goes ahead of the first entry and the elapsed days stay
// unknown. A file that is found gets counter 0 and its size, so the 2 after the second name is
// replaced. The # is looked up as 06-15-2008 but stays a # in the new list.
TEST(LineLoopTest, HandWrittenListGetsTheStampFirst) {
    ListRun r;
    r.platform.watched["/base/fileA.dat"] = FileSize{0, 10};
    r.platform.watched["/base/somefile_06-15-2008.zip"] = FileSize{0, 20};
    EXPECT_EQ(r.run({"fileA.dat", "somefile_#.zip 2"}), NewStamp + "\nfileA.dat 0 10\nsomefile_#.zip 0 20\n");
    r.expectDays(false, 0, false);
    EXPECT_FALSE(r.loop->someFileMissing());
}

// The new stamp takes the place of the stored one, not the top of the list, and the path line
// above it still governs the entries below.
TEST(LineLoopTest, CommentAndPathLineBeforeTheStampStayBeforeIt) {
    ListRun r;
    r.platform.watched["/data/a.dat"] = FileSize{0, 5};
    EXPECT_EQ(r.run({"; my list", "PATH=/data", DayBefore, "a.dat 0 5"}),
              "; my list\nPATH=/data\n" + NewStamp + "\na.dat 0 5\n");
    r.expectDays(true, 1, false);
}

TEST(LineLoopTest, PathLineAfterTheStampIsCopiedAfterIt) {
    ListRun r;
    r.platform.watched["/data/a.dat"] = FileSize{0, 5};
    EXPECT_EQ(r.run({EarlierToday, "PATH=/data", "a.dat"}), NewStamp + "\nPATH=/data\na.dat 0 5\n");
    r.expectDays(true, 0, true);
}

// Comments, blank lines and path lines do not call for a stamp; only a stored stamp or a first
// entry does. All of them are copied unchanged, down to their blanks and the stray quote.
TEST(LineLoopTest, ListWithoutEntriesGetsNoStamp) {
    ListRun r;
    std::vector<std::string> lines = {";x", "", " \t ", "PATH=/data", "\t; y", "  ;z", "path=/other\""};
    EXPECT_EQ(r.run(lines), ";x\n\n \t \nPATH=/data\n\t; y\n  ;z\npath=/other\"\n");
    EXPECT_TRUE(r.lookups().empty());
    r.expectDays(false, 0, false);
}

TEST(LineLoopTest, EmptyListStaysEmpty) {
    ListRun r;
    EXPECT_EQ(r.run({}), "");
    EXPECT_TRUE(r.lookups().empty());
}

// A leading blank or tab, a further colon part and trailing words do not keep a line from being
// read as a stamp. One that lies after the clock's time leaves the days unknown instead of giving
// a negative count.
TEST(LineLoopTest, StoredStampIsReplaced) {
    struct StoredCase {
        std::string line;
        bool known;
        int days;
        bool rerun;
    };
    const StoredCase cases[] = {
        {DayBefore, true, 1, false},
        {EarlierToday, true, 0, true},
        {"1:2:3", true, 148819, false},
        {"  12:34", true, 148819, false},
        {"\t12:34 old words", true, 148819, false},
        {stampTextAt(2008, 6, 16, 1, 0), false, 0, false},  // clock set back
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.line);
        ListRun fresh;
        EXPECT_EQ(fresh.run({";c", c.line}), ";c\n" + NewStamp + "\n");
        EXPECT_TRUE(fresh.lookups().empty());
        fresh.expectDays(c.known, c.days, c.rerun);
    }
}

// A number missing beside a colon makes the stamp unusable. The line is kept behind a semicolon,
// so that the next run takes it for a comment, and the new stamp follows it; the days stay
// unknown.
TEST(LineLoopTest, DamagedStampIsCommentedOut) {
    for (const char* damaged : {"123:", ":", ":34", "1::2"}) {
        SCOPED_TRACE(damaged);
        ListRun fresh;
        fresh.platform.watched["/base/b.dat"] = FileSize{0, 3};
        EXPECT_EQ(fresh.run({damaged, "b.dat"}), std::string(";") + damaged + "\n" + NewStamp + "\nb.dat 0 3\n");
        EXPECT_EQ(fresh.lookups(), std::vector<std::string>{"/base/b.dat"});
        fresh.expectDays(false, 0, false);
    }
}

// The blank ends the name, so "12" is looked up and ":34" is not kept. The missing file has no
// usable counter and gets -1.
TEST(LineLoopTest, BlankBeforeTheColonMakesAnEntry) {
    ListRun r;
    EXPECT_EQ(r.run({"12 :34"}), NewStamp + "\n12 -1\n");
    EXPECT_EQ(r.lookups(), std::vector<std::string>{"/base/12"});
    EXPECT_TRUE(r.loop->someFileMissing());
    r.expectDays(false, 0, false);
}

// Only the first stamp is taken as one. After it the same forms are file names, even an exact copy
// of the stored stamp, and as missing files without a counter they get -1 although a day has
// passed.
TEST(LineLoopTest, LaterStampFormLinesAreEntries) {
    ListRun r;
    EXPECT_EQ(r.run({DayBefore, "3:4", "123:", DayBefore}), NewStamp + "\n3:4 -1\n123: -1\n" + DayBefore + " -1\n");
    EXPECT_EQ(r.lookups(), (std::vector<std::string>{"/base/3:4", "/base/123:", "/base/" + DayBefore}));
    r.expectDays(true, 1, false);
}

// Without a clock the stored stamp is dropped and nothing replaces it, and even a good one yields
// no day count. A damaged one is still commented out, and the entries are looked up as usual.
TEST(LineLoopTest, UnreadableClockWritesNoStamp) {
    struct ClockCase {
        std::vector<std::string> lines;
        std::string newList;
    };
    const ClockCase cases[] = {
        {{DayBefore, "a.dat"}, "a.dat 0 5\n"},
        {{"a.dat"}, "a.dat 0 5\n"},
        {{"; c", "123:", "a.dat"}, "; c\n;123:\na.dat 0 5\n"},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.lines.front());
        ListRun fresh;
        fresh.platform.clockWorks = false;
        fresh.platform.watched["/base/a.dat"] = FileSize{0, 5};
        EXPECT_EQ(fresh.run(c.lines), c.newList);
        EXPECT_EQ(fresh.lookups(), std::vector<std::string>{"/base/a.dat"});
        fresh.expectDays(false, 0, false);
    }
}

TEST(LineLoopTest, EntriesAreWrittenInNormalForm) {
    ListRun r;
    // A same-day rerun leaves the counters of missing files as they are,
    // so only the layout changes here.
    std::vector<std::string> lines = {EarlierToday,
                                      "fileA.dat\t3\t120 extra",
                                      "  indented.dat   2",
                                      "big.dat 3 -5",
                                      "huge.dat 3 4294967295",
                                      "odd.dat +3 3000000000",
                                      "  ; note",
                                      "\t;tab note",
                                      " \t ",
                                      "last.dat 4"};
    // Name, counter and size end up one blank apart, without indentation, plus sign or trailing
    // words. A negative size wraps to 32 bits: -5 becomes 4294967296 - 5 = 4294967291. Comments
    // and blank lines keep their own layout.
    EXPECT_EQ(r.run(lines), NewStamp +
                                "\nfileA.dat 3 120\nindented.dat 2\nbig.dat 3 4294967291\nhuge.dat 3 4294967295\n"
                                "odd.dat 3 3000000000\n  ; note\n\t;tab note\n \t \nlast.dat 4\n");
    r.expectDays(true, 0, true);
}

TEST(LineLoopTest, LongLinesStayWhole) {
    ListRun r;
    std::string comment = ";" + std::string(100000, 'c');
    std::string name(300, 'n');
    r.platform.watched["/base/" + name] = FileSize{0, 9};
    // Compared inside EXPECT_TRUE so that a failure does not print the 100000 characters.
    EXPECT_TRUE(r.run({comment, name}) == comment + "\n" + NewStamp + "\n" + name + " 0 9\n");
}

const char* const InvalidPathMessage = "Default Path will be used. Invalid Path specification entry encountered:\n*** ";

// An invalid path line does not leave the previous directory in force: b.dat is looked up under
// /base/, not /good/. The next valid path line takes effect again, and the invalid one is still
// copied to the new list.
TEST(LineLoopTest, InvalidPathLineFallsBackToTheBaseDirectory) {
    ListRun r;
    r.platform.watched["/good/a.dat"] = FileSize{0, 1};
    r.platform.watched["/base/b.dat"] = FileSize{0, 2};
    r.platform.watched["/other/c.dat"] = FileSize{0, 3};
    EXPECT_EQ(r.run({"PATH=/good", "a.dat", "PATH=x", "b.dat", "PATH=/other", "c.dat"}),
              "PATH=/good\n" + NewStamp + "\na.dat 0 1\nPATH=x\nb.dat 0 2\nPATH=/other\nc.dat 0 3\n");
    // The message is shown at once, right after the lines before it.
    const std::string shown = "Looking for /good/a.dat... FOUND.\n" + std::string(InvalidPathMessage) + "PATH=x\n";
    // Looks for a flush that ends exactly at the message, which shows that it went out before any
    // text about b.dat.
    EXPECT_NE(std::find(r.consoleText.flushes.begin(), r.consoleText.flushes.end(), shown),
              r.consoleText.flushes.end());
    EXPECT_EQ(r.lookups(), (std::vector<std::string>{"/good/a.dat", "/base/b.dat", "/other/c.dat"}));
}

TEST(LineLoopTest, EveryInvalidPathLineIsReported) {
    ListRun r;
    std::string tooLong = "path=  " + std::string(245, 'p');
    std::vector<std::string> lines = {"PATH=", tooLong, "PATH=\"\"", "a.dat", "Path= x"};
    EXPECT_EQ(r.run(lines), "PATH=\n" + tooLong + "\nPATH=\"\"\n" + NewStamp + "\na.dat -1\nPath= x\n");
    std::string consoleExpected;
    for (const std::string& line : {std::string("PATH="), tooLong, std::string("PATH=\"\"")}) {
        consoleExpected += InvalidPathMessage + line + "\n";
    }
    std::string console = r.consoleText.str();
    // Only the beginning is compared, because the text about a.dat follows the three messages.
    ASSERT_EQ(console.compare(0, consoleExpected.size(), consoleExpected), 0) << console;
    // The last line of the list is still tested and reported.
    std::string lastMessage = std::string(InvalidPathMessage) + "Path= x\n";
    // Guards the subtraction below, which would wrap around on a shorter console text.
    ASSERT_GE(console.size(), lastMessage.size());
    EXPECT_EQ(console.substr(console.size() - lastMessage.size()), lastMessage);
    EXPECT_TRUE(allFlushed(r.consoleText));
    EXPECT_EQ(r.lookups(), std::vector<std::string>{"/base/a.dat"});
}

// A path line has to start in the first column with no blank before the equals sign. Otherwise the
// name ends at the first blank after it begins: "PATH =/data" looks up "PATH", and an indented
// "PATH=/data" is looked up whole. No invalid-path message appears for these.
TEST(LineLoopTest, NotPathLinesAreEntries) {
    ListRun r;
    EXPECT_EQ(r.run({"PATH =/data", " PATH=/data", "\tpath=/data"}),
              // Written one blank in, they stay entries on the next run.
              NewStamp + "\nPATH -1\n PATH=/data -1\n path=/data -1\n");
    EXPECT_EQ(r.lookups(), (std::vector<std::string>{"/base/PATH", "/base/PATH=/data", "/base/path=/data"}));
    EXPECT_EQ(r.consoleText.str().find("Default Path"), std::string::npos);
}

// Quotes around the directory are left out of the lookup but kept in the copied line. A closing
// backslash is not doubled, so "d:\x\" and c.dat give d:\x\c.dat, and the invalid "c" falls back
// to the base directory.
TEST(LineLoopTest, PathLinesUseTheBackslash) {
    ListRun r('\\', "C:\\tools\\");
    r.platform.watched["d:\\my logs\\a.dat"] = FileSize{0, 1};
    r.platform.watched["C:\\tools\\b.dat"] = FileSize{0, 2};
    r.platform.watched["d:\\x\\c.dat"] = FileSize{0, 3};
    EXPECT_EQ(r.run({"Path=\"d:\\my logs\"", "a.dat", "PATH=c", "b.dat", "PATH= \"d:\\x\\\"", "c.dat"}),
              "Path=\"d:\\my logs\"\n" + NewStamp + "\na.dat 0 1\nPATH=c\nb.dat 0 2\nPATH= \"d:\\x\\\"\nc.dat 0 3\n");
    EXPECT_EQ(r.lookups(), (std::vector<std::string>{"d:\\my logs\\a.dat", "C:\\tools\\b.dat", "d:\\x\\c.dat"}));
}

}  // namespace
}  // namespace fenmar
