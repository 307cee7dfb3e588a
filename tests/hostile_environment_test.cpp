// The real program started in a hostile working directory or environment:
// links and FIFOs at the names of its files, closed standard streams, a
// console nobody reads, too little memory, a second run in the same
// directory, a list saved with a byte order mark. The watch list survives
// each of them, and no file outside the directory is written.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"

namespace fenmar::testing {
namespace {

namespace fs = std::filesystem;

const std::string Program = FENMAR_BINARY;
const std::string OldReport = "old report\r\n";
const std::string List = "; feeds\r\n1446912000:29937375\r\npresent.log 0 10\r\ngone.log 0 5\r\n";

// The stored stamp is years old: the missing file's counter drops to -30.
bool isNewList(const std::string& bytes) {
    static const std::regex shape("; feeds\r\n\\d+:\\d+\r\npresent\\.log 0 12\r\ngone\\.log -30 5\r\n");
    return std::regex_match(bytes, shape);
}

bool isNewReport(const std::string& bytes) { return bytes.compare(0, 22, "MRV Fenmar Report for ") == 0; }

void prepare(const ScratchDir& dir) {
    dir.write("fenmar.cfg", List);
    dir.write("fmreport.txt", OldReport);
    dir.write("present.log", "twelve bytes");
}

bool isRegularFile(const fs::path& path) { return fs::is_regular_file(fs::symlink_status(path)); }

// Whatever stands at a temporary name is replaced, never written through:
// the file it names, in the directory or outside it, keeps its bytes.
TEST(HostileEnvironmentTest, TemporaryNamesAreReplacedNeverFollowed) {
    struct Alias {
        const char* what;
        std::function<void(const ScratchDir& dir, const ScratchDir& outside, const fs::path& at)> make;
    };
    const Alias aliases[] = {
        {"hard link to the list", [](auto& dir, auto&, auto& at) { fs::create_hard_link(dir / "fenmar.cfg", at); }},
        {"hard link to a file outside",
         [](auto&, auto& outside, auto& at) { fs::create_hard_link(outside / "victim.txt", at); }},
#ifndef _WIN32
        {"symbolic link to the list", [](auto& dir, auto&, auto& at) { fs::create_symlink(dir / "fenmar.cfg", at); }},
        {"symbolic link to a file outside",
         [](auto&, auto& outside, auto& at) { fs::create_symlink(outside / "victim.txt", at); }},
#endif
#ifndef _WIN32
        {"dangling symbolic link", [](auto&, auto& outside, auto& at) { fs::create_symlink(outside / "new.txt", at); }},
        {"FIFO", [](auto&, auto&, auto& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
#endif
    };
    for (const char* name : {"fenmar.tmp", "fmreport.tmp", "fmreport.jsonl.tmp"}) {
        for (const Alias& alias : aliases) {
            SCOPED_TRACE(std::string(alias.what) + " at " + name);
            ScratchDir dir;
            ScratchDir outside;
            prepare(dir);
            outside.write("victim.txt", "keep me");
            alias.make(dir, outside, dir / name);
#ifdef _WIN32
            ProcessResult result = runProgram(Program, {dir.str()}, dir.str());
#else
            ChildSetup setup;
            setup.timeLimitSeconds = 20;  // a FIFO opened for writing would wait for a reader
            ProcessResult result = runProgram(Program, {dir.str()}, dir.str(), setup);
#endif
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_TRUE(isRegularFile(dir / "fenmar.cfg"));
            EXPECT_TRUE(isNewList(dir.read("fenmar.cfg"))) << dir.read("fenmar.cfg");
            EXPECT_TRUE(isRegularFile(dir / "fmreport.txt"));
            EXPECT_TRUE(isNewReport(dir.read("fmreport.txt")));
            EXPECT_TRUE(isRegularFile(dir / "fmreport.jsonl"));
            EXPECT_EQ(dir.read("fmreport.jsonl").rfind("{\"type\":\"run\"", 0), 0u);
            EXPECT_EQ(outside.read("victim.txt"), "keep me");
            EXPECT_FALSE(outside.exists("new.txt"));
            // Nothing else is left behind: the list, the reports, the
            // watched file.
            auto entries = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
            EXPECT_EQ(entries, 4);
        }
    }
}

#ifndef _WIN32

// Started with standard streams closed, the program must not take their
// descriptors for its files: the new list would get the console's lines.
TEST(HostileEnvironmentTest, ClosedStandardStreamsNeverBecomeFiles) {
    struct Closed {
        const char* what;
        bool input, output, error;
    };
    const Closed cases[] = {
        {"input and output", true, true, false},
        {"all three", true, true, true},
        {"output only", false, true, false},
    };
    for (const Closed& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        prepare(dir);
        ChildSetup setup;
        setup.closeStandardInput = c.input;
        setup.closeStandardOutput = c.output;
        setup.closeStandardError = c.error;
        EXPECT_EQ(runProgram(Program, {dir.str()}, dir.str(), setup).exitCode, 1);
        EXPECT_TRUE(isNewList(dir.read("fenmar.cfg"))) << dir.read("fenmar.cfg");
        std::string report = dir.read("fmreport.txt");
        EXPECT_TRUE(isNewReport(report));
        EXPECT_EQ(report.find("Looking for"), std::string::npos);
    }
}

// `fenmar DIR | head -1`: the reader is gone before the first line. The
// run goes on and ends as it would have.
TEST(HostileEnvironmentTest, ConsoleThatNobodyReadsDoesNotEndTheRun) {
    ScratchDir dir;
    prepare(dir);
    ChildSetup setup;
    setup.outputToClosedPipe = true;
    EXPECT_EQ(runProgram(Program, {dir.str()}, dir.str(), setup).exitCode, 1);
    EXPECT_TRUE(isNewList(dir.read("fenmar.cfg")));
    EXPECT_TRUE(isNewReport(dir.read("fmreport.txt")));
}

// A list that is a FIFO (or any file that is no regular file) cannot be
// opened; the open does not wait for a writer.
TEST(HostileEnvironmentTest, ListThatIsNoRegularFileCannotBeOpened) {
    ScratchDir dir;
    dir.write("fmreport.txt", OldReport);
    ASSERT_EQ(::mkfifo((dir / "fenmar.cfg").c_str(), 0600), 0);
    ChildSetup setup;
    setup.timeLimitSeconds = 20;
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str(), setup);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.output.find("ERROR: Fenmar configuration file not found."), std::string::npos);
    EXPECT_EQ(fs::status(dir / "fenmar.cfg").type(), fs::file_type::fifo);
    EXPECT_EQ(dir.read("fmreport.txt"), OldReport);
    EXPECT_FALSE(dir.exists("fenmar.tmp"));
}

// Under a sanitizer the program needs more than it would alone: address
// space, and descriptors of the sanitizer's own (UndefinedBehaviorSanitizer
// probes memory through a pipe, and takes memory it cannot probe for an
// object with no valid type).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define FENMAR_ADDRESS_SPACE_UNLIMITED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define FENMAR_ADDRESS_SPACE_UNLIMITED 1
#endif
#endif

// A line longer than the memory the program may use ends the run as a
// list that cannot be read to its end: no rename, the list as it was.
TEST(HostileEnvironmentTest, LineTooLongForTheMemoryLeavesTheListAsItWas) {
#ifdef FENMAR_ADDRESS_SPACE_UNLIMITED
    GTEST_SKIP() << "a sanitizer needs more address space than the limit leaves";
#else
    ScratchDir dir;
    const std::string head = "1446912000:29937375\r\npresent.log 0 10\r\n";
    const std::size_t lineLength = std::size_t{48} << 20;
    {
        std::ofstream out(dir / "fenmar.cfg", std::ios::binary);
        out << head << std::string(lineLength, 'n') << " 0 5\r\n";
    }
    dir.write("fmreport.txt", OldReport);
    dir.write("present.log", "twelve bytes");
    ChildSetup setup;
    setup.addressSpaceLimit = 32LL << 20;
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str(), setup);
    EXPECT_EQ(result.exitCode, 5);
    const std::string message = "ERROR: Not able to update config file (.cfg).\n";
    EXPECT_GE(result.output.size(), message.size());
    EXPECT_EQ(result.output.substr(result.output.size() - std::min(result.output.size(), message.size())), message);
    EXPECT_EQ(fs::file_size(dir / "fenmar.cfg"), head.size() + lineLength + 6);
    EXPECT_EQ(dir.read("fenmar.cfg").compare(0, head.size(), head), 0);
    EXPECT_EQ(dir.read("fmreport.txt"), OldReport);
#endif
}

// What a run writes, without the lines that tell when it ran: the list's
// stamp line, the report's header, the console's date and time lines.
struct Written {
    int exitCode;
    std::string console;
    std::string list;
    std::string report;
};

std::string withoutLinesStarting(const std::string& text, const std::vector<std::string>& starts) {
    std::string kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        bool dropped = false;
        for (const std::string& start : starts) dropped = dropped || line.rfind(start, 0) == 0;
        if (!dropped) kept += line;
        at = end;
    }
    return kept;
}

Written runIn(const ScratchDir& dir, const std::string& list, const ChildSetup& setup) {
    dir.write("fenmar.cfg", list);
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str(), setup);
    static const std::regex stamp("\\d+:\\d+\r\n");
    return {result.exitCode, withoutLinesStarting(result.output, {"current date is", "current time is"}),
            std::regex_replace(dir.read("fenmar.cfg"), stamp, "", std::regex_constants::format_first_only),
            withoutLinesStarting(dir.read("fmreport.txt"), {"MRV Fenmar Report for "})};
}

#ifndef FENMAR_ADDRESS_SPACE_UNLIMITED
bool sameRun(const Written& one, const Written& other) {
    return one.exitCode == other.exitCode && one.console == other.console && one.list == other.list &&
           one.report == other.report;
}

// The fewest descriptors with which a run of `list`, too short for
// workers, writes what it writes without a limit (the descriptors that the
// test's own parent left open included); 0 when none up to 64 do.
long serialDescriptorPeak(const std::string& list) {
    ScratchDir free;
    Written unlimited = runIn(free, list, ChildSetup{});
    for (long limit = 4; limit <= 64; ++limit) {
        ScratchDir tight;
        ChildSetup setup;
        setup.openFileLimit = limit;
        if (sameRun(runIn(tight, list, setup), unlimited)) return limit;
    }
    return 0;
}
#endif

// What running ahead wants beyond what a serial run needs (descriptors of
// directories held open, threads' stacks, buffers) gives way when the
// system will not have it: a run under a tight limit writes what a run
// without one writes, and ends the same. Running ahead takes no more
// descriptors than the limit leaves, with some to spare for the rest of
// the process (a sanitizer's runtime needs them for its checks); a lookup
// that met the limit while running ahead all the same is made again only
// once nothing that running ahead holds is still open, so one descriptor
// more than a serial run's most is enough.
TEST(HostileEnvironmentTest, TightLimitsChangeNoAnswer) {
    ScratchDir watched;
    std::string blocks;
    std::string firstBlock;
    for (int i = 0; i < 300; ++i) {
        std::string folder = "d" + std::to_string(i);
        for (const char* name : {"a.log", "b.log", "c_1.log"}) watched.write(folder + "/" + name, "12345");
        blocks += "PATH=" + (watched / folder).string() + "/\r\na.log 0 5\r\nb.log 0 5\r\nc_*.log 0 5\r\n";
        if (i == 0) firstBlock = blocks;
    }
    std::string many = "PATH=" + (watched / "nowhere").string() + "/\r\n";
    for (int i = 0; i < 400000; ++i) many += "feed_" + std::to_string(i) + ".log 0 5\r\n";
    struct Limit {
        const char* what;
        const std::string& list;
        ChildSetup setup;
        bool tooTightForASanitizer = false;
    };
    ChildSetup descriptors;
    descriptors.openFileLimit = 48;
    // A serial run holds the three standard streams, the directory's lock,
    // the list and its lock, the three new files and the new list's lock,
    // a prefix's directory and a listing: 12, and whatever its parent left
    // open. Measured, with one directory's block.
    // (Not under a sanitizer, whose runtime needs more than the tightest
    // limits leave.)
    ChildSetup fewDescriptors;
#ifndef FENMAR_ADDRESS_SPACE_UNLIMITED
    long serialPeak = serialDescriptorPeak(firstBlock);
    ASSERT_GT(serialPeak, 0);
    fewDescriptors.openFileLimit = serialPeak + 1;
#endif
    ChildSetup addressSpace;
    addressSpace.addressSpaceLimit = 24000LL << 10;
    const Limit limits[] = {
        {"48 descriptors, 300 directories with wildcard entries", blocks, descriptors},
        {"one descriptor more than a serial run needs, 300 directories", blocks, fewDescriptors, true},
        {"24000 KiB of address space, 400000 entries", many, addressSpace, true},
    };
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.what);
#ifdef FENMAR_ADDRESS_SPACE_UNLIMITED
        if (limit.tooTightForASanitizer) continue;
#endif
        ScratchDir free;
        ScratchDir tight;
        Written unlimited = runIn(free, limit.list, ChildSetup{});
        Written limited = runIn(tight, limit.list, limit.setup);
        EXPECT_EQ(limited.exitCode, unlimited.exitCode) << "limit " << limit.setup.openFileLimit;
        EXPECT_TRUE(limited.console == unlimited.console) << limited.console.substr(0, 2000);
        EXPECT_TRUE(limited.list == unlimited.list);
        EXPECT_TRUE(limited.report == unlimited.report);
    }
}

#ifdef __linux__
// A watched directory replaced by a rename while the run looks its files up
// (slowly, as on a share): the new one swapped in with one rename, so that
// every file is there at every instant, the old one's files then made ten
// days old and removed, again and again. A file is never missing or stale
// for it, serially (a list too short for workers) or with workers, with or
// without an age rule, for plain names and a wildcard.
TEST(HostileEnvironmentTest, DirectoryReplacedDuringTheRunNeverMakesAFileMissing) {
    constexpr int Files = 300;
    ScratchDir watched;
    auto nameOf = [](int i) {
        std::string digits = std::to_string(i);
        return "f" + std::string(3 - digits.size(), '0') + digits;
    };
    auto fill = [&](const fs::path& directory) {
        fs::create_directory(directory);
        for (int i = 0; i < Files; ++i) std::ofstream(directory / nameOf(i), std::ios::binary) << "12345678";
    };
    const fs::path current = watched / "cur";
    const fs::path next = watched / "next";
    fill(current);
    fill(next);
    if (::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) != 0) {
        GTEST_SKIP() << "the file system cannot exchange two names";
    }
    fs::remove_all(next);
    struct Case {
        const char* what;
        int entries;
        const char* rule;
    };
    const Case cases[] = {
        {"serial", 60, ""},
        {"serial, age rule", 60, ";MAXAGE=26h\r\n"},
        {"workers", Files, ""},
        {"workers, age rule", Files, ";MAXAGE=26h\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string list = "1446912000:29937375\r\nPATH=" + current.string() + "/\r\n" + c.rule;
        for (int i = 0; i < c.entries; ++i) list += nameOf(i) + " 0 8\r\n";
        list += "f0*1 0 8\r\n";
        ScratchDir work;
        work.write("fenmar.cfg", list);
        std::atomic<bool> ended{false};
        std::atomic<int> swaps{0};
        // The next directory is ready before the run starts, so that the
        // first swap comes as soon as the run has begun, however long
        // filling one takes on a busy machine.
        fill(next);
        ChildSetup slow;
        slow.faults = "slow-stat=6000";
        slow.timeLimitSeconds = 120;
        long process = startProgram(Program, {work.str()}, work.str(), slow);
        std::thread swapper([&] {
            const auto old = fs::file_time_type::clock::now() - std::chrono::hours(240);
            while (!ended) {
                if (::renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, current.c_str(), RENAME_EXCHANGE) != 0) break;
                ++swaps;
                for (const auto& file : fs::directory_iterator(next)) fs::last_write_time(file.path(), old);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                fs::remove_all(next);
                fill(next);
            }
        });
        int code = process >= 0 ? waitProcess(process) : -1;
        int swapsDuringTheRun = swaps;
        ended = true;
        swapper.join();
        EXPECT_EQ(code, 0);
        // Every entry found, fresh, with its counter at 0.
        std::string written = work.read("fenmar.cfg");
        std::size_t kept = 0;
        for (std::size_t at = 0; (at = written.find(" 0 8\r\n", at)) != std::string::npos; at += 6) ++kept;
        EXPECT_EQ(kept, static_cast<std::size_t>(c.entries) + 1) << written.substr(0, 2000);
        EXPECT_EQ(work.read("fmreport.txt").find("days"), std::string::npos);
        EXPECT_GE(swapsDuringTheRun, 1) << "the run ended before the directory was replaced";
    }
}
#endif

// While another process holds the directory, a run changes nothing, and
// says why.
TEST(HostileEnvironmentTest, DirectoryHeldByAnotherRunIsLeftAsItWas) {
    ScratchDir dir;
    prepare(dir);
    int holder = ::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str());
    ::close(holder);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.output.find("ERROR: Another Fenmar run is using this directory.\n"
                                 "ERROR: Cannot create temp files."),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("current date is"), std::string::npos);
    EXPECT_EQ(dir.read("fenmar.cfg"), List);
    EXPECT_EQ(dir.read("fmreport.txt"), OldReport);
    EXPECT_FALSE(dir.exists("fenmar.tmp"));
    EXPECT_FALSE(dir.exists("fmreport.tmp"));
    // The switches need no lock.
    EXPECT_EQ(runProgram(Program, {"-getdate"}, dir.str()).exitCode, 0);
}

#endif  // _WIN32

// A list saved with a UTF-8 byte order mark keeps its first comment and
// its stored stamp, and keeps the mark.
TEST(HostileEnvironmentTest, ListWithAByteOrderMarkKeepsItsFirstLineAndTheMark) {
    ScratchDir dir;
    prepare(dir);
    dir.write("fenmar.cfg", "\xEF\xBB\xBF" + List);
    EXPECT_EQ(runProgram(Program, {dir.str()}, dir.str()).exitCode, 1);
    std::string written = dir.read("fenmar.cfg");
    ASSERT_EQ(written.compare(0, 3, "\xEF\xBB\xBF"), 0) << written;
    EXPECT_TRUE(isNewList(written.substr(3))) << written;
}

}  // namespace
}  // namespace fenmar::testing
