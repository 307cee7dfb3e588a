// The real program against real faults, crashes and hostile lists: a disk
// that is full, a run killed at any moment, and lists no person would
// write. Whatever happens, the watch list is either the old one or a
// complete new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/other_account.h"
#include "tests/support/process_runner.h"
#include "tests/support/run_checks.h"
#include "tests/support/scratch_dir.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fenmar::testing {
namespace {

const std::string Program = FENMAR_BINARY;
const std::string ListNotUpdated = "ERROR: Not able to update config file (.cfg).\n";
const std::string ReportNotMoved = "ERROR: Not able to update report file.\n";

#ifndef _WIN32

// A disk that fills up under one of the new files: a file-size limit makes
// every write beyond it fail. With a long comment only the new list (about
// 250 bytes) passes a limit of 150, and without it only the new report
// (about 120 bytes) passes one of 80.
TEST(ReliabilityTest, FullDiskUnderANewFileKeepsWhatMustBeKept) {
    const std::string comment = "; " + std::string(200, 'c') + "\r\n";
    const std::string list = "1446912000:29937375\r\npresent.log 0 10\r\n";
    struct Case {
        const char* what;
        std::string list;
        long long limit;
        int exitCode;
        const std::string& message;
    };
    const Case cases[] = {
        {"under the new list", comment + list, 150, 5, ListNotUpdated},
        {"under the new report", list, 80, 6, ReportNotMoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("fenmar.cfg", c.list);
        dir.write("fmreport.txt", "old report\r\n");
        dir.write("present.log", "twelve bytes");
        ChildSetup fullDisk;
        fullDisk.fileSizeLimit = c.limit;
        ProcessResult result = runProgram(Program, {dir.str()}, dir.str(), fullDisk);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_TRUE(endsWith(result.output, c.message)) << result.output;
        EXPECT_EQ(dir.read("fmreport.txt"), "old report\r\n");
        if (c.exitCode == 5) {
            EXPECT_EQ(dir.read("fenmar.cfg"), c.list);
        } else {
            EXPECT_TRUE(std::regex_match(dir.read("fenmar.cfg"), std::regex("\\d+:\\d+\r\npresent\\.log 0 12\r\n")));
            EXPECT_FALSE(dir.exists("fenmar.tmp"));
        }
    }
}

// What one series of kills in one directory saw.
struct KillTally {
    int keptOld = 0;
    int foundNew = 0;
    int finished = 0;
    long long runMicroseconds = 0;
    std::string failure;
};

// Kills `kills` runs on a list of 100000 entries, each after its own delay,
// and after each kill checks the list and that the next run succeeds.
void killSeries(int kills, unsigned seed, KillTally& tally) {
    ScratchDir dir;
    dir.write("fenmar.cfg", bigList(100000));

    // How long one whole run takes here; the kills are spread over it,
    // with half of them close to its end, where the files are replaced.
    auto started = std::chrono::steady_clock::now();
    if (waitProcess(startProgram(Program, {dir.str()}, dir.str())) != 1) {
        tally.failure = "the first whole run failed";
        return;
    }
    auto runTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    tally.runMicroseconds = runTime.count();

    std::mt19937 random(seed);
    for (int i = 0; i < kills; ++i) {
        std::string old = dir.read("fenmar.cfg");
        double share = i % 2 == 0 ? std::uniform_real_distribution<double>(0.0, 1.0)(random)
                                  : std::uniform_real_distribution<double>(0.8, 1.05)(random);
        auto delay = std::chrono::microseconds(static_cast<long long>(share * static_cast<double>(runTime.count())));
        long process = startProgram(Program, {dir.str()}, dir.str());
        std::this_thread::sleep_for(delay);
        killProcess(process);
        if (waitProcess(process) == 1) ++tally.finished;

        std::string now = dir.read("fenmar.cfg");
        std::string where = "kill " + std::to_string(i) + " after " + std::to_string(delay.count()) + " us";
        if (now == old) {
            ++tally.keptOld;
        } else if (completeNewList(old, now)) {
            ++tally.foundNew;
        } else {
            tally.failure = where + ": the list is neither the old nor a complete new one";
            return;
        }
        if (runProgram(Program, {dir.str()}, dir.str()).exitCode != 1 ||
            !completeNewList(now, dir.read("fenmar.cfg"))) {
            tally.failure = where + ": the next run did not succeed";
            return;
        }
    }
}

TEST(ReliabilityTest, KilledRunLeavesTheOldOrACompleteNewList) {
#if defined(__SANITIZE_THREAD__)
    // The kills land wherever the run is; the thread sanitizer finds
    // nothing in that, and slows each run tenfold.
    GTEST_SKIP() << "nothing for the thread sanitizer to see";
#endif
    // Four series side by side, each in its own directory.
    const int series = 4;
    const int killsEach = 10;
    std::vector<KillTally> tallies(series);
    std::vector<std::thread> workers;
    for (int i = 0; i < series; ++i) {
        workers.emplace_back(killSeries, killsEach, 20081215u + static_cast<unsigned>(i), std::ref(tallies[i]));
    }
    for (std::thread& worker : workers) worker.join();
    KillTally total;
    for (const KillTally& tally : tallies) {
        EXPECT_EQ(tally.failure, "");
        total.keptOld += tally.keptOld;
        total.foundNew += tally.foundNew;
        total.finished += tally.finished;
        total.runMicroseconds = std::max(total.runMicroseconds, tally.runMicroseconds);
    }
    std::cout << "kill test: " << series * killsEach << " kills tried over runs of up to " << total.runMicroseconds
              << " us: " << total.keptOld << " left the old list, " << total.foundNew << " a new one ("
              << total.finished << " runs ended before their kill)\n";
}

// Peak memory of one run of the program. A child's peak resident size
// starts from that of the process it was forked from, and this test
// process is large (very large under the sanitizers). So the run is
// measured from a fresh copy of the test program, started with
// FENMAR_MEASURE_RUN set to the directory: before main() it forks, starts
// the program there, prints the exit code and the peak size in kilobytes
// that wait4 reports, and ends.
int measureRunWhenAsked() {
    const char* directory = std::getenv("FENMAR_MEASURE_RUN");
    if (directory == nullptr) return 0;
    pid_t child = ::fork();
    if (child == 0) {
        // Start the peak again from this small process's current size.
        if (FILE* clear = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", clear);
            std::fclose(clear);
        }
        if (std::freopen("/dev/null", "w", stdout) == nullptr || ::chdir(directory) != 0) ::_exit(126);
        ::execl(Program.c_str(), Program.c_str(), directory, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child) ::_exit(125);
    std::printf("%d %ld\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss);
    std::fflush(stdout);
    ::_exit(0);
}
const int measuredBeforeMain = measureRunWhenAsked();

struct Measured {
    int exitCode = -1;
    long peakKilobytes = 0;
};

Measured runMeasured(const std::string& directory) {
    Measured result;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    ::setenv("FENMAR_MEASURE_RUN", directory.c_str(), 1);
    // A sanitizer build must not hold freed memory back for its checks.
    std::string sanitizerOptions = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    ::setenv("ASAN_OPTIONS", (sanitizerOptions + ":quarantine_size_mb=0").c_str(), 1);
    ProcessResult run = runProgram(self, {}, directory);
    ::setenv("ASAN_OPTIONS", sanitizerOptions.c_str(), 1);
    ::unsetenv("FENMAR_MEASURE_RUN");
    if (run.exitCode != 0 || std::sscanf(run.output.c_str(), "%d %ld", &result.exitCode, &result.peakKilobytes) != 2) {
        result.exitCode = -1;
    }
    return result;
}

// Writes a list of `lines` lines, entries, comments, blank and path-change
// lines, straight to the file so that this process stays small.
void writeMixedList(const std::filesystem::path& file, int lines) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < lines; ++i) {
        switch (i % 4) {
            case 0: out << "feed_" << i << ".log 2 " << i << "\r\n"; break;
            case 1: out << "; comment " << i << "\r\n"; break;
            case 2: out << "\r\n"; break;
            default: out << "PATH=/nonexistent-fenmar/\r\n"; break;
        }
    }
}

TEST(ReliabilityTest, MillionLinesNeedNoMoreMemoryThanTenThousand) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer's shadow memory grows with every byte the run touches";
#endif
    ScratchDir small;
    ScratchDir large;
    // Ten thousand lines are enough for every buffer of the run to have
    // grown to its steady size.
    writeMixedList(small / "fenmar.cfg", 10000);
    writeMixedList(large / "fenmar.cfg", 1000000);
    Measured few = runMeasured(small.str());
    Measured many = runMeasured(large.str());
    ASSERT_EQ(few.exitCode, 1);
    ASSERT_EQ(many.exitCode, 1);
    std::ifstream written(large / "fenmar.cfg", std::ios::binary);
    std::size_t lines = 0;
    for (std::string line; std::getline(written, line);) ++lines;
    EXPECT_EQ(lines, 1000001u);  // every line and the new stamp line
    std::cout << "peak memory: " << few.peakKilobytes << " KB for 10000 lines, " << many.peakKilobytes
              << " KB for 1000000 lines\n";
    EXPECT_LT(static_cast<double>(many.peakKilobytes), 1.5 * static_cast<double>(few.peakKilobytes));
}

TEST(ReliabilityTest, NamesWithEveryByteAreKeptAndLookedUp) {
    ScratchDir dir;
    std::string list = "1446912000:29937375\r\n";
    std::vector<std::string> names;
    for (int byte = 1; byte <= 255; ++byte) {
        char c = static_cast<char>(byte);
        // Blanks and tabs end a word, a line feed ends the line and
        // Ctrl-Z the file: those cannot stand inside a name.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\x1a') continue;
        std::string name = std::string("n") + c + "e.dat";
        names.push_back(name);
        list += name + " 0 7\r\n";
        if (c != '/') dir.write(name, std::string(static_cast<std::size_t>(byte), 'x'));
    }
    dir.write("fenmar.cfg", list);
    ProcessResult first = runProgram(Program, {dir.str()}, dir.str());
    ASSERT_EQ(first.exitCode, 1);  // the name with '/' and the template with '#'
    std::string written = dir.read("fenmar.cfg");
    std::vector<std::string> lines;
    ASSERT_TRUE(splitCrLf(written, lines));
    ASSERT_EQ(lines.size(), names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(names[i][1]);
        SCOPED_TRACE("byte " + std::to_string(byte));
        ASSERT_EQ(lines[i + 1].compare(0, names[i].size() + 1, names[i] + " "), 0) << lines[i + 1];
        if (byte == '/' || byte == '#') {
            // Not found: a subdirectory "n" and a date do not exist. The
            // stored stamp is years old, so the counter drops to -30.
            EXPECT_EQ(lines[i + 1], names[i] + " -30 7");
        } else if (byte == '*' || byte == '?') {
            // Wildcards: the first match in byte order is "n\x01e.dat".
            EXPECT_EQ(lines[i + 1], names[i] + " 0 1");
        } else if (byte >= 0x21) {
            EXPECT_EQ(lines[i + 1], names[i] + " 0 " + std::to_string(byte));
        }
    }
    // A second run reads what the first one wrote back the same way.
    ASSERT_EQ(runProgram(Program, {dir.str()}, dir.str()).exitCode, 1);
    std::vector<std::string> again;
    ASSERT_TRUE(splitCrLf(dir.read("fenmar.cfg"), again));
    ASSERT_EQ(again.size(), lines.size());
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(again[i], lines[i]);
}

#endif  // _WIN32


// Two runs in one directory: the second starts while the first is going
// (it has made its new list, so it holds the directory), and with another
// directory argument it would write another new list. It must change
// nothing, and say so; the first run's list comes out whole.
TEST(ReliabilityTest, SecondRunInADirectoryInUseChangesNothing) {
#ifdef _WIN32
    const int entries = 100000;  // a lookup under Wine is slower
#else
    const int entries = 300000;
#endif
    ScratchDir dir;
    ScratchDir other;
    const std::string old = bigList(entries);
    dir.write("fenmar.cfg", old);
    dir.write("fmreport.txt", "old report\r\n");
    long first = startProgram(Program, {dir.str()}, dir.str());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(waitForFile(dir, "fenmar.tmp"));
    ProcessResult second = runProgram(Program, {other.str()}, dir.str());
    int firstCode = waitProcess(first);
    EXPECT_EQ(second.exitCode, 3);
    const std::string refusal =
        "ERROR: Another Fenmar run is using this directory.\n"
        "ERROR: Cannot create temp files. Please check read/write permissions on current directory.\n";
    EXPECT_TRUE(endsWith(second.output, refusal)) << second.output;
    EXPECT_EQ(firstCode, 1);
    EXPECT_TRUE(completeNewList(old, dir.read("fenmar.cfg")));
    EXPECT_EQ(dir.read("fmreport.txt").compare(0, 22, "MRV Fenmar Report for "), 0);
    EXPECT_FALSE(dir.exists("fenmar.tmp"));
    EXPECT_FALSE(dir.exists("fmreport.tmp"));
    // The lock is gone with the first run.
    EXPECT_EQ(runProgram(Program, {dir.str()}, dir.str()).exitCode, 1);
}

#ifdef __linux__
const std::string InUse =
    "ERROR: Another Fenmar run is using this directory.\n"
    "ERROR: Cannot create temp files. Please check read/write permissions on current directory.\n";

std::vector<std::string> asNobody(const std::vector<std::string>& arguments) {
    return testing::asNobody(Program, arguments);
}

// A directory whose user may write and search it but not read it (mode
// 0333), as a state directory made for a service may be: the run cannot
// open it for its lock and locks the list it reads instead, so that a
// second run still finds the directory in use; and it makes its renames
// durable through the file system instead of the directory.
TEST(ReliabilityTest, DirectoryThatMayNotBeReadIsStillHeldByOneRun) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and " << Setpriv;
    ScratchDir dir;
    const std::string old = bigList(40000);
    dir.write("fenmar.cfg", old);
    dir.write("fmreport.txt", "old report\r\n");
    makeWriteOnly(dir);
    // The first run reads its list slowly, so that the second one surely
    // starts while it is going.
    ChildSetup slow;
    slow.faults = "slow-list=40";
    long first = startProgram(Setpriv, asNobody({dir.str()}), dir.str(), forNobody(slow));
    ASSERT_GE(first, 0);
    ASSERT_TRUE(waitForFile(dir, "fenmar.tmp"));
    ProcessResult second = runProgram(Setpriv, asNobody({dir.str()}), dir.str());
    int firstCode = waitProcess(first);
    EXPECT_EQ(second.exitCode, 3);
    EXPECT_TRUE(endsWith(second.output, InUse)) << second.output;
    EXPECT_EQ(firstCode, 1);
    EXPECT_TRUE(completeNewList(old, dir.read("fenmar.cfg")));
    EXPECT_FALSE(dir.exists("fenmar.tmp"));
    EXPECT_FALSE(dir.exists("fmreport.tmp"));

    // Once the first run is gone the next one runs, and its renames are
    // made durable through the file system; a sync that fails there is
    // no completed run.
    EXPECT_EQ(runProgram(Setpriv, asNobody({dir.str()}), dir.str()).exitCode, 1);
    ChildSetup failingSync;
    failingSync.faults = "dirsync-eio";
    ProcessResult unsynced = runProgram(Setpriv, asNobody({dir.str()}), dir.str(), forNobody(failingSync));
    EXPECT_EQ(unsynced.exitCode, 5);
    EXPECT_TRUE(endsWith(unsynced.output, ListNotUpdated)) << unsynced.output;
    EXPECT_TRUE(completeNewList(old, dir.read("fenmar.cfg")));
}

// The sync of the directory after the renames fails (a disk that reports
// an I/O error): the new list is in place but not known to be on the disk,
// and the run says so instead of ending as a completed one.
TEST(ReliabilityTest, DirectorySyncThatFailsEndsWithFive) {
    ScratchDir dir;
    const std::string old = bigList(10);
    dir.write("fenmar.cfg", old);
    dir.write("fmreport.txt", "old report\r\n");
    ChildSetup failingSync;
    failingSync.faults = "dirsync-eio";
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str(), failingSync);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_TRUE(endsWith(result.output, ListNotUpdated)) << result.output;
    EXPECT_TRUE(completeNewList(old, dir.read("fenmar.cfg")));
    // It wins over a report that could not be moved either.
    dir.write("fmreport.tmp", "");
    std::filesystem::remove(dir / "fmreport.txt");
    std::filesystem::create_directory(dir / "fmreport.txt");
    dir.write("fmreport.txt/inside", "a directory that no rename replaces");
    result = runProgram(Program, {dir.str()}, dir.str(), failingSync);
    EXPECT_EQ(result.exitCode, 5);
    EXPECT_TRUE(endsWith(result.output, ReportNotMoved + ListNotUpdated)) << result.output;
}

// Another program changes the list while the run reads it: emptied in
// place (as an editor begins to save), appended to, or saved by renaming a
// new file over it. What the run read is not the list, and it replaces
// nothing: the list keeps what the other program left.
TEST(ReliabilityTest, ListChangedWhileItIsReadIsNotReplaced) {
    const std::string edited = "; saved by an editor\r\nnew.log\r\n";
    struct Change {
        const char* what;
        std::function<void(const ScratchDir&)> make;
        std::function<std::string(const std::string&)> left;
    };
    const Change changes[] = {
        {"emptied in place", [](const ScratchDir& d) { std::ofstream(d / "fenmar.cfg", std::ios::trunc); },
         [](const std::string&) { return std::string(); }},
        {"appended to",
         [](const ScratchDir& d) { std::ofstream(d / "fenmar.cfg", std::ios::app | std::ios::binary) << "x.log\r\n"; },
         [](const std::string& old) { return old + "x.log\r\n"; }},
        {"saved by a rename over it",
         [&edited](const ScratchDir& d) {
             d.write("fenmar.cfg.new", edited);
             std::filesystem::rename(d / "fenmar.cfg.new", d / "fenmar.cfg");
         },
         [&edited](const std::string&) { return edited; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        ScratchDir dir;
        const std::string old = bigList(40000);
        dir.write("fenmar.cfg", old);
        dir.write("fmreport.txt", "old report\r\n");
        ChildSetup slow;
        slow.faults = "slow-list=40";
        long run = startProgram(Program, {dir.str()}, dir.str(), slow);
        ASSERT_GE(run, 0);
        ASSERT_TRUE(waitForFile(dir, "fmreport.tmp"));
        change.make(dir);
        EXPECT_EQ(waitProcess(run), 5);
        EXPECT_EQ(dir.read("fenmar.cfg"), change.left(old));
        EXPECT_EQ(dir.read("fmreport.txt"), "old report\r\n");
    }
}
#endif  // __linux__

#ifdef _WIN32
// Another program appends to the list while a run reads it (a long list,
// which takes a while under Wine): the run replaces nothing. (An editor
// cannot rename a new file over a list that the run holds open here.)
TEST(ReliabilityTest, ListAppendedToDuringTheRunIsNotReplaced) {
    ScratchDir dir;
    const std::string old = bigList(100000);
    dir.write("fenmar.cfg", old);
    dir.write("fmreport.txt", "old report\r\n");
    long run = startProgram(Program, {dir.str()}, dir.str());
    ASSERT_GE(run, 0);
    ASSERT_TRUE(waitForFile(dir, "fmreport.tmp"));
    std::ofstream(dir / "fenmar.cfg", std::ios::app | std::ios::binary) << "x.log\r\n";
    EXPECT_EQ(waitProcess(run), 5);
    EXPECT_EQ(dir.read("fenmar.cfg"), old + "x.log\r\n");
    EXPECT_EQ(dir.read("fmreport.txt"), "old report\r\n");
}
#endif

// Lists no person would write: each must end in a sound run whose new
// list is `before`, this run's stamp line, then `after`.
struct HostileList {
    const char* what;
    std::string list;
    std::string before;
    std::string after;
};

TEST(ReliabilityTest, HostileListsEndInASoundRun) {
    using namespace std::string_literals;
    const std::string longComment = ";" + std::string(99999, 'c');
    const std::string longName = std::string(100000, 'n');
    const std::string carriageReturns(5000, '\r');
    const HostileList cases[] = {
        // A name is looked up with all its bytes, never only up to a NUL:
        // "na" and the directory itself exist.
        {"NUL bytes", "; a\0comment\r\nna\0me.dat 2 9\r\n\0\r\n"s, "; a\0comment\r\n"s,
         "na\0me.dat -3 9\r\n\0 -1\r\n"s},
        {"Ctrl-Z in the middle", "a.log 1\r\nb.log\x1a" "c.log 4\r\nd.log\r\n", "", "a.log -2\r\nb.log -1\r\n"},
        {"a comment and a name of 100000 characters", longComment + "\r\n" + longName + " 0 5\r\n",
         longComment + "\r\n", longName + " -1 5\r\n"},
        {"only CR bytes", carriageReturns, "", carriageReturns + " -1\r\n"},
    };
    for (const HostileList& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        ScratchDir dir;
        dir.write("fenmar.cfg", hostile.list);
        dir.write("na", "a file whose name is the part before a NUL");
        ProcessResult result = runProgram(Program, {dir.str()}, dir.str());
        EXPECT_EQ(result.exitCode, 1);
        std::string written = dir.read("fenmar.cfg");
        ASSERT_GE(written.size(), hostile.before.size() + hostile.after.size());
        EXPECT_EQ(written.substr(0, hostile.before.size()), hostile.before);
        EXPECT_EQ(written.substr(written.size() - hostile.after.size()), hostile.after);
        std::string middle = written.substr(hostile.before.size(),
                                            written.size() - hostile.before.size() - hostile.after.size());
        EXPECT_TRUE(endsWith(middle, "\r\n") && isStampLine(middle.substr(0, middle.size() - 2))) << middle;
        EXPECT_TRUE(dir.exists("fmreport.txt"));
    }
}

}  // namespace
}  // namespace fenmar::testing
