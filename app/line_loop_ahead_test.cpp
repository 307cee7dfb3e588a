#include "app/line_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/run.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_support.h"

namespace fenmar {
namespace {

// A random list over a small world of names, directories and line kinds,
// long enough now and then to fill the window many times over.
std::string randomList(std::mt19937& random) {
    static const char* const names[] = {"a.log", "b.log", "c_#.zip", "d.csv", "*.log", "e?.dat", "missing.txt",
                                        "sub/f.txt", "PATH=x", "g#h#.txt"};
    static const char* const paths[] = {"PATH=/data", "PATH=/other/", "PATH=x", "path=\"/data/sub\"", "PATH="};
    std::uniform_int_distribution<int> lineCount(0, 2500);
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<int> counter(-40, 40);
    std::string list;
    if (random() % 3 != 0) {
        int day = 10 + static_cast<int>(random() % 5);
        list += testing::stampText(ticksFromCivil(2008, 6, day, 9, 0, 0)) + "\r\n";
    }
    int lines = lineCount(random);
    for (int i = 0; i < lines; ++i) {
        int k = kind(random);
        if (k == 0) {
            list += paths[random() % 5];
        } else if (k == 1) {
            list += "; a comment";
        } else if (k == 2) {
            list += "";
        } else if (k == 3) {
            static const char* const rules[] = {";MAXAGE=26h", ";MINSIZE=1k", ";MAXAGE=", ";minsize=8", ";MAXAGE=1 h"};
            list += random() % 2 == 0 ? "123:" : rules[random() % 5];
        } else {
            list += names[random() % 10];
            if (k % 3 != 0) list += " " + std::to_string(counter(random));
            if (k % 2 == 0) list += " " + std::to_string(random() % 100000);
        }
        list += "\r\n";
    }
    return list;
}

void populate(FakePlatform& platform) {
    // Some files old, some new, for the age rule.
    const std::int64_t hour = 3600LL * 10000000LL;
    platform.watchedTimes["/data/a.log"] = static_cast<std::int64_t>(platform.ticks) - 30 * hour;
    platform.watchedTimes["/data/e1.dat"] = static_cast<std::int64_t>(platform.ticks) - 2 * hour;
    platform.watchedTimes["/other/b.log"] = static_cast<std::int64_t>(platform.ticks);
    platform.watched["/data/a.log"] = FileSize{0, 10};
    platform.watched["/data/c_06-15-2008.zip"] = FileSize{1, 7};
    platform.watched["/data/d.csv"] = FileSize{0, 0};
    platform.watched["/data/e1.dat"] = FileSize{0, 3};
    platform.watched["/other/b.log"] = FileSize{0, 99};
    platform.watched["/data/sub/f.txt"] = FileSize{0, 5};
    platform.watched["/base/a.log"] = FileSize{0, 1};
}

// Where two outputs part, kept short: the outputs themselves are long.
std::string difference(const std::string& a, const std::string& b) {
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    if (at == a.size() && at == b.size()) return "";
    return "they part at byte " + std::to_string(at) + ": \"" + a.substr(at, 60) + "\" against \"" +
           b.substr(at, 60) + "\"";
}

std::string filesDifference(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string all;
    for (const auto& [name, bytes] : a) {
        auto other = b.find(name);
        if (other == b.end()) {
            all += name + " only in the first; ";
        } else if (std::string d = difference(bytes, other->second); !d.empty()) {
            all += name + ": " + d + "; ";
        }
    }
    if (a.size() != b.size()) all += "a file only in the second; ";
    return all;
}

struct Observed {
    testing::RunOutcome outcome;
    std::map<std::string, std::string> files;
};

Observed runWith(const std::string& list, Lookahead lookahead, bool dryRun) {
    FakePlatform platform;
    populate(platform);
    platform.files[WatchListName] = list;
    std::vector<const char*> arguments;
    if (dryRun) arguments.push_back("--dry-run");
    arguments.push_back("/base");
    return Observed{testing::runOnFake(platform, arguments, lookahead), platform.files};
}

// The same exit code, the same console with the same flush points, the
// same new list and report.
void expectTheSameRun(const Observed& ahead, const Observed& serial) {
    EXPECT_EQ(ahead.outcome.code, serial.outcome.code);
    EXPECT_EQ(difference(ahead.outcome.console, serial.outcome.console), "");
    EXPECT_TRUE(ahead.outcome.flushes == serial.outcome.flushes);
    EXPECT_EQ(filesDifference(ahead.files, serial.files), "");
}

// Whatever runs ahead, the run is the serial run: the same exit code, the
// same console with the same flush points, the same new list and report.
TEST(LookaheadTest, RandomListsGiveTheSerialRunByteForByte) {
    std::mt19937 random(20081215);
    for (int round = 0; round < 40; ++round) {
        std::string list = randomList(random);
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(list.size()) + " bytes");
        for (bool dryRun : {false, true}) {
            Observed serial = runWith(list, Lookahead::Serial, dryRun);
            for (Lookahead lookahead : {Lookahead::Automatic, Lookahead::Always}) {
                Observed ahead = runWith(list, lookahead, dryRun);
                expectTheSameRun(ahead, serial);
            }
        }
    }
}

// Long lists go to the workers in chunks, each written out whole: still the
// serial run's bytes, across path changes, every kind of entry, a line too
// long for a chunk, and path changes close enough together that every
// chunk in flight holds one line.
TEST(LookaheadTest, LongListsGiveTheSerialRunByteForByte) {
    static const char* const lines[] = {
        "a.log 0 10",        "a.log 0 7",       "c_#.zip 2 99",  "d.csv",          "missing.txt -3",
        "missing.txt 4 12",  "; a comment",     "",              "   \t ",          " PATH=odd.txt 0 1",
        "sub/f.txt 0 4 two words after", "e1.dat", "b.log 1 98", "g#h#.txt 0",     "e?.dat 0 3",
    };
    std::string list = testing::stampText(ticksFromCivil(2008, 6, 14, 9, 0, 0)) + "\r\n";
    for (int i = 0; i < 9000; ++i) {
        if (i % 1500 == 0) list += i % 3000 == 0 ? "PATH=/data\r\n" : "PATH=/other/\r\n";
        if (i == 4000) list += std::string(40000, 'n') + ".log 0 1\r\n";
        if (i >= 6000 && i < 7000) list += i % 2 == 0 ? "PATH=/data\r\n" : "PATH=/other\r\n";
        list += lines[static_cast<std::size_t>(i) % (sizeof lines / sizeof lines[0])];
        list += "\r\n";
    }
    // A dry run's findings and verdict too: the findings name their lines
    // across chunks, and every line counts once.
    for (bool dryRun : {false, true}) {
        Observed serial = runWith(list, Lookahead::Serial, dryRun);
        ASSERT_EQ(serial.outcome.code, ExitCode::FilesMissing);
        for (Lookahead lookahead : {Lookahead::Automatic, Lookahead::Always}) {
            Observed ahead = runWith(list, lookahead, dryRun);
            expectTheSameRun(ahead, serial);
        }
    }
}

// A lookup that throws (memory running out, say) ends the run as it does
// in a serial run, after the lines before it, wherever the lookup was made:
// with the plain names or the wildcard names of its chunk, on a worker or
// on the loop's thread.
class ThrowingPlatform : public FakePlatform {
public:
    LookupResult find(std::string_view path, bool newest) override {
        if (path.find("boom") != std::string::npos) throw std::bad_alloc();
        return FakePlatform::find(path, newest);
    }
};

TEST(LookaheadTest, ALookupThatThrowsEndsTheRunAsASerialOneDoes) {
    std::string stamp = testing::stampText(ticksFromCivil(2008, 6, 14, 9, 0, 0)) + "\r\n";
    for (const char* boom : {"boom.txt 0 1", "boom*.txt 0 1"}) {
        for (int at : {10, 5000}) {
            std::string list = stamp;
            for (int i = 0; i < 6000; ++i) list += i == at ? std::string(boom) + "\r\n" : "a.log 0 10\r\n";
            SCOPED_TRACE(std::string(boom) + " at line " + std::to_string(at));
            // A dry run too, whose verdict counts the lines before it once.
            for (bool dryRun : {false, true}) {
                std::string serialConsole;
                for (Lookahead lookahead : {Lookahead::Serial, Lookahead::Automatic, Lookahead::Always}) {
                    ThrowingPlatform platform;
                    populate(platform);
                    platform.files[WatchListName] = list;
                    std::vector<const char*> arguments{"/data"};
                    if (dryRun) arguments.insert(arguments.begin(), "--dry-run");
                    testing::RunOutcome outcome = testing::runOnFake(platform, arguments, lookahead);
                    EXPECT_EQ(outcome.code, ExitCode::ConfigNotUpdated);
                    EXPECT_EQ(platform.files[WatchListName], list);  // the list is left as it was
                    if (lookahead == Lookahead::Serial) serialConsole = outcome.console;
                    EXPECT_EQ(difference(outcome.console, serialConsole), "");
                }
                if (dryRun) {
                    std::string counted = "Dry run: " + std::to_string(at) + " entries, 0 not found";
                    EXPECT_NE(serialConsole.find(counted), std::string::npos) << counted;
                }
            }
        }
    }
}

// A platform whose directory kept for the prefix is one renamed away:
// through it (a lookup under a prefix) a.log is missing and e1.dat ten
// years old; by itself (no prefix) each is as populate() made it. Whether
// the prefix still names the kept directory is the test's to say.
class RenamedAwayPlatform : public FakePlatform {
public:
    bool stillNamed = false;
    std::atomic<int> confirms{0};
    void lookUp(std::string_view prefix, Lookup* lookups, std::size_t count,
                std::chrono::steady_clock::time_point asked) override {
        FakePlatform::lookUp(prefix, lookups, count, asked);
        if (prefix.empty()) return;
        for (std::size_t i = 0; i < count; ++i) {
            LookupResult& result = lookups[i].result;
            if (lookups[i].path == "/data/a.log") result = LookupResult{};
            if (lookups[i].path == "/data/e1.dat") result.lastWrite = result.newestWrite = 1;
            result.throughKept = true;
            result.keptDirectory = KeptDirectory{FileIdentity{1, 1}, 1};
        }
    }
    bool confirmKept(std::string_view prefix, const KeptDirectory& kept,
                     std::chrono::steady_clock::time_point) override {
        ++confirms;
        return stillNamed && prefix == "/data/" && kept == KeptDirectory{FileIdentity{1, 1}, 1};
    }
};

// An answer through a kept directory that makes a file missing or stale
// stands only where the prefix still names that directory; otherwise the
// path is looked up by itself. Every mode gives the same run.
TEST(LookaheadTest, AnswersOfADirectoryRenamedAwayAreLookedUpAgainByPath) {
    std::string list = testing::stampText(ticksFromCivil(2008, 6, 14, 9, 0, 0)) + "\r\nPATH=/data\r\n;MAXAGE=48h\r\n";
    for (int i = 0; i < 3000; ++i) list += i % 2 == 0 ? "a.log 0 10\r\n" : "e1.dat 0 3\r\n";
    for (bool stillNamed : {false, true}) {
        SCOPED_TRACE(stillNamed ? "the prefix names the kept directory" : "the prefix names another directory");
        std::string serialConsole;
        for (Lookahead lookahead : {Lookahead::Serial, Lookahead::Automatic, Lookahead::Always}) {
            RenamedAwayPlatform platform;
            populate(platform);
            platform.stillNamed = stillNamed;
            platform.files[WatchListName] = list;
            testing::RunOutcome outcome = testing::runOnFake(platform, {"/base"}, lookahead);
            EXPECT_EQ(outcome.code, stillNamed ? ExitCode::FilesMissing : ExitCode::NoFilesMissing);
            EXPECT_EQ(outcome.console.find("NOT FOUND") == std::string::npos, !stillNamed);
            EXPECT_EQ(outcome.console.find("STALE") == std::string::npos, !stillNamed);
            EXPECT_GT(platform.confirms.load(), 0);
            if (lookahead == Lookahead::Serial) serialConsole = outcome.console;
            EXPECT_EQ(difference(outcome.console, serialConsole), "");
        }
    }
}

// Notes every thread that looks up; each lookup takes a little while, so
// that every worker started gets chunks.
class ThreadNotingPlatform : public FakePlatform {
public:
    void lookUp(std::string_view prefix, Lookup* lookups, std::size_t count,
                std::chrono::steady_clock::time_point asked) override {
        {
            std::lock_guard<std::mutex> held(noting);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        FakePlatform::lookUp(prefix, lookups, count, asked);
    }
    std::mutex noting;
    std::set<std::thread::id> threads;
};

// No more threads look up at once than the descriptors left afford (the
// loop's own among them), however many processors there are and even where
// the workers are forced on; with room for one or none, the loop alone
// does. The run is the serial run all the same.
TEST(LookaheadTest, NoMoreThreadsLookUpThanTheDescriptorsAfford) {
    std::string list = testing::stampText(ticksFromCivil(2008, 6, 14, 9, 0, 0)) + "\r\n";
    for (int i = 0; i < 4000; ++i) {
        if (i % 100 == 0) list += i % 200 == 0 ? "PATH=/data\r\n" : "PATH=/other/\r\n";
        list += i % 3 == 0 ? "b.log 0 99\r\n" : "a.log 0 10\r\n";
    }
    Observed serial = runWith(list, Lookahead::Serial, false);
    for (unsigned affordable : {0u, 1u, 3u}) {
        for (Lookahead lookahead : {Lookahead::Automatic, Lookahead::Always}) {
            SCOPED_TRACE(std::to_string(affordable) + " lookups at once" +
                         (lookahead == Lookahead::Always ? ", workers forced on" : ""));
            ThreadNotingPlatform platform;
            populate(platform);
            platform.processors = 16;
            platform.lookupThreads = affordable;
            platform.files[WatchListName] = list;
            Observed ahead{testing::runOnFake(platform, {"/base"}, lookahead), platform.files};
            EXPECT_LE(platform.threads.size(), std::max(affordable, 1u));
            expectTheSameRun(ahead, serial);
        }
    }
}

}  // namespace
}  // namespace fenmar
