// The platform of the machine the tests run on, in a scratch directory.
#include <gtest/gtest.h>

#include "tests/support/lookup_support.h"

#include <algorithm>
#include <climits>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_time.h"
#include "platform/platform.h"
#include "tests/support/scratch_dir.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_write.h"
#endif

namespace fenmar {
namespace {

using fenmar::testing::ScratchDir;

class SystemPlatformTest : public ::testing::Test {
protected:
    std::unique_ptr<Platform> platform = makeSystemPlatform();
    ScratchDir dir;

    // A path in the scratch directory, written with the platform's separator.
    std::string at(const std::string& name) const { return dir.str() + platform->separator() + name; }

    std::string readAll(const std::string& path) const {
        std::unique_ptr<InputFile> in = platform->openForReading(path.c_str());
        if (!in) return "<not opened>";
        std::string bytes;
        char buffer[7];  // small, so that a read is split over several calls
        long got;
        while ((got = in->read(buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
        if (got < 0) return "<read error>";
        return bytes;
    }

    bool writeAll(const std::string& path, const std::string& bytes) const {
        std::unique_ptr<OutputFile> out = platform->openForWriting(path.c_str());
        return out && out->write(bytes.data(), bytes.size()) && out->sync() && out->close();
    }

    struct Found {
        bool found;
        std::uint64_t size = 0;
    };
    Found find(const std::string& path) const {
        LookupResult result = testing::lookUpOne(*platform, path);
        return {result.found, result.size};
    }
};

TEST_F(SystemPlatformTest, WritesAndReadsBackFilesByteForByte) {
    std::string bytes("line one\r\nsecond\n\r\x1A\0tail", 22);
    ASSERT_TRUE(writeAll(at("new.tmp"), bytes));
    EXPECT_EQ(readAll(at("new.tmp")), bytes);

    // An existing file is replaced by a new, empty one.
    std::unique_ptr<OutputFile> again = platform->openForWriting(at("new.tmp").c_str());
    ASSERT_TRUE(again);
    EXPECT_EQ(readAll(at("new.tmp")), "");
    ASSERT_TRUE(again->write("ab", 2));
    EXPECT_TRUE(again->close());
    EXPECT_EQ(readAll(at("new.tmp")), "ab");
}

// A file of many megabytes, long enough to be synced along the way as it
// is written, comes out whole and sound.
TEST_F(SystemPlatformTest, LongFilesAreWrittenWhole) {
    std::string piece(64 * 1024, ' ');
    std::unique_ptr<OutputFile> out = platform->openForWriting(at("long.tmp").c_str());
    ASSERT_TRUE(out);
    const int pieces = 400;  // 25 MiB
    for (int i = 0; i < pieces; ++i) {
        piece.replace(0, 8, std::to_string(10000000 + i));
        ASSERT_TRUE(out->write(piece.data(), piece.size()));
    }
    EXPECT_TRUE(out->sync());
    EXPECT_TRUE(out->close());
    std::ifstream in(at("long.tmp"), std::ios::binary);
    std::string back(piece.size(), '\0');
    int read = 0;
    while (in.read(&back[0], static_cast<std::streamsize>(back.size()))) {
        piece.replace(0, 8, std::to_string(10000000 + read));
        ASSERT_EQ(back, piece) << "piece " << read;
        ++read;
    }
    EXPECT_EQ(read, pieces);
    EXPECT_EQ(in.gcount(), 0);
}

TEST_F(SystemPlatformTest, MissingFilesAndDirectoriesDoNotOpen) {
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(platform->openForReading(at("missing.cfg").c_str()));
    EXPECT_FALSE(platform->openForReading(at("folder").c_str()));
    EXPECT_FALSE(platform->openForWriting(at("folder").c_str()));
    EXPECT_FALSE(platform->openForWriting(at("no-such-folder" + std::string(1, platform->separator()) + "a.tmp").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

// A name that is another file's hard link is replaced by a new file of its
// own: the other file keeps its bytes.
TEST_F(SystemPlatformTest, WritingNeverReachesAFileThatAnotherNameShares) {
    dir.write("other.txt", "keep me");
    std::filesystem::create_hard_link(dir / "other.txt", dir / "new.tmp");
    ASSERT_TRUE(writeAll(at("new.tmp"), "new"));
    EXPECT_EQ(dir.read("other.txt"), "keep me");
    EXPECT_EQ(dir.read("new.tmp"), "new");
    EXPECT_EQ(std::filesystem::hard_link_count(dir / "new.tmp"), 1u);
}

// One run at a time: while one holder has the directory, another (here a
// second platform on another thread, as a second process would be) is
// told so; once the first is gone the lock can be taken again.
TEST_F(SystemPlatformTest, WorkingDirectoryLockIsHeldByOneAtATime) {
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto takeElsewhere = [] {
        DirectoryLock result = DirectoryLock::Unavailable;
        std::thread([&result] { result = makeSystemPlatform()->lockWorkingDirectory(); }).join();
        return result;
    };
    {
        std::unique_ptr<Platform> first = makeSystemPlatform();
        EXPECT_EQ(first->lockWorkingDirectory(), DirectoryLock::Taken);
        EXPECT_EQ(first->lockWorkingDirectory(), DirectoryLock::Taken);  // asking again changes nothing
        EXPECT_EQ(takeElsewhere(), DirectoryLock::HeldElsewhere);
    }
    EXPECT_EQ(takeElsewhere(), DirectoryLock::Taken);
    std::filesystem::current_path(before);
    // Nothing was created in the directory for it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// What the dry run asks is answered without changing anything: whether a
// name is a directory, what stands in the way of a file of the run, and
// whether another holder has the directory's lock.
TEST_F(SystemPlatformTest, DryRunQuestionsChangeNothing) {
    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    dir.write("sub/inside", "x");
    dir.write("file", "x");
    dir.write("readonly", "x");
    std::filesystem::permissions(dir / "readonly", std::filesystem::perms::owner_read);
    EXPECT_TRUE(platform->isDirectory(dir.str().c_str()));
    EXPECT_TRUE(platform->isDirectory((dir.str() + platform->separator()).c_str()));
    EXPECT_TRUE(platform->isDirectory("sub"));
    EXPECT_FALSE(platform->isDirectory("file"));
    EXPECT_FALSE(platform->isDirectory("missing"));

    for (Placement how : {Placement::Create, Placement::Replace}) {
        EXPECT_EQ(platform->checkPlacement("missing", how), PlacementCheck::Possible);
        EXPECT_EQ(platform->checkPlacement("file", how), PlacementCheck::Possible);
        EXPECT_EQ(platform->checkPlacement("sub", how), PlacementCheck::DirectoryThere);
    }
    // Windows renames over no read-only file; a read-only one is moved
    // aside like any other before a file is created in its place.
    EXPECT_EQ(platform->checkPlacement("readonly", Placement::Create), PlacementCheck::Possible);
#ifdef _WIN32
    EXPECT_EQ(platform->checkPlacement("readonly", Placement::Replace), PlacementCheck::ReadOnlyThere);
#else
    EXPECT_EQ(platform->checkPlacement("readonly", Placement::Replace), PlacementCheck::Possible);
#endif

    EXPECT_EQ(platform->longestName(), 255u);
    EXPECT_EQ(platform->nameLength("name.log"), 8u);

#if defined(_WIN32) || defined(__linux__)
    EXPECT_EQ(platform->peekRunLock("file"), RunLockState::Free);
    {
        std::unique_ptr<Platform> holder = makeSystemPlatform();
        ASSERT_EQ(holder->lockWorkingDirectory(), DirectoryLock::Taken);
        EXPECT_EQ(platform->peekRunLock("file"), RunLockState::HeldElsewhere);
        // Looking took nothing from the holder.
        EXPECT_EQ(holder->lockWorkingDirectory(), DirectoryLock::Taken);
    }
    EXPECT_EQ(platform->peekRunLock("file"), RunLockState::Free);
    // Nor does it keep a run from taking the lock.
    EXPECT_EQ(makeSystemPlatform()->lockWorkingDirectory(), DirectoryLock::Taken);
#endif
    std::filesystem::permissions(dir / "readonly", std::filesystem::perms::owner_all);
    std::filesystem::current_path(before);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"file", "readonly", "sub"}));
}

// Stamps are FILETIMEs, which Windows makes only up to the end of 30827:
// a clock beyond that cannot be read, as a clock before 1601 cannot.
TEST(FileTimeTest, UnixTimeBecomesTicksWithinTheRangeOfAFileTime) {
    struct Case {
        long long seconds;
        long nanoseconds;
        bool known;
        std::uint64_t ticks;
    };
    const long long lastSecond = 910670515199LL;  // 30827-12-31 23:59:59 UTC
    const Case cases[] = {
        {0, 0, true, FileTimeEpochOffsetSeconds * TicksPerSecond},
        {1229904000, 123456789, true, 128743776000000000ULL + 1230000ULL},  // 2008-12-22, whole milliseconds
        {-11644473600LL, 0, true, 0},                                       // 1601-01-01
        {-11644473601LL, 999999999, false, 0},
        {lastSecond, 999999999, true, LargestFileTimeTicks},
        {lastSecond + 1, 0, false, 0},                 // 30828-01-01
        {1900000000000LL, 0, false, 0},                // year 62178: ticks would wrap around 2^64
        {0, 1000000000L, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::optional<std::uint64_t> ticks = fileTimeFromUnixTime(c.seconds, c.nanoseconds);
        ASSERT_EQ(ticks.has_value(), c.known);
        if (ticks) {
            EXPECT_EQ(*ticks, c.ticks);
        }
    }
    EXPECT_LT(LargestFileTimeTicks >> 32, 1ULL << 31);  // a stamp's high half stays below 2^31
}

// A file's last-write time is never wrapped: beyond what a signed tick
// count holds it is the largest count, before 1601 it is 0, and within the
// range it keeps 100 ns of precision.
TEST(FileTimeTest, LastWriteTimesStayWithinTheTicksRange) {
    struct Case {
        long long seconds;
        long nanoseconds;
        std::int64_t ticks;
    };
    const long long latestSecond = 910692730085LL;  // 30828-09-14 02:48:05 UTC
    const Case cases[] = {
        {0, 123456789, static_cast<std::int64_t>(FileTimeEpochOffsetSeconds * TicksPerSecond) + 1234567},
        {-11644473600LL, 0, 0},
        {-11644473601LL, 999999999, 0},
        {-9000000000000LL, 0, 0},
        {latestSecond, 477580700, LatestWriteTicks},
        {latestSecond, 999999999, LatestWriteTicks},
        {latestSecond + 1, 0, LatestWriteTicks},
        {920000000000LL, 0, LatestWriteTicks},
        {LLONG_MAX, 0, LatestWriteTicks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(writeTicksFromUnixTime(c.seconds, c.nanoseconds), c.ticks);
    }
    EXPECT_EQ(writeTicksFromFileTime(0x7FFFFFFFu, 0xFFFFFFFFu), LatestWriteTicks);
    EXPECT_EQ(writeTicksFromFileTime(0x80000000u, 0u), LatestWriteTicks);
    EXPECT_EQ(writeTicksFromFileTime(0xFFFFFFFFu, 0xFFFFFFFFu), LatestWriteTicks);
    EXPECT_EQ(writeTicksFromFileTime(1u, 2u), (std::int64_t{1} << 32) + 2);
}

// A batch of lookups under one prefix (plain names, relative to the
// prefix's directory opened once, and wildcard names, one scan for all of
// a directory) gives each what a lookup of its own gives, also with many
// batches on several threads at once.
TEST_F(SystemPlatformTest, BatchesOfLookupsGiveWhatSeparateOnesGive) {
    for (const char* name : {"b_2.log", "a_1.log", "a_10.log", "c.txt", "ab", "sub/d_1.log"}) dir.write(name, name);
    const std::string sep(1, platform->separator());
    const std::string prefix = dir.str() + sep;
    std::vector<std::string> paths;
    for (const char* name : {"c.txt", "a_*.log", "*.log", "?_?.log", "missing", "*", "x*", "sub", "a?", "*.txt",
                             "c.t?t", "sub/d_*.log", "sub/../ab", "sub/*.txt", "gone/*.log"}) {
        std::string path = prefix + name;
        if (sep != "/") std::replace(path.begin() + static_cast<std::ptrdiff_t>(prefix.size()), path.end(), '/', sep[0]);
        paths.push_back(path);
    }
    std::vector<Found> alone;
    for (const std::string& path : paths) alone.push_back(find(path));
    auto batch = [&] {
        std::vector<Lookup> lookups;
        for (const std::string& path : paths) lookups.push_back(Lookup{path, false, {}});
        platform->lookUp(prefix, lookups.data(), lookups.size(), std::chrono::steady_clock::now());
        return lookups;
    };
    std::vector<Lookup> together = batch();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(together[i].result.found, alone[i].found);
        EXPECT_EQ((together[i].result.size & 0xFFFFFFFFu), (alone[i].size & 0xFFFFFFFFu));
    }
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                std::vector<Lookup> lookups = batch();
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    if (lookups[i].result.found != alone[i].found || (lookups[i].result.size & 0xFFFFFFFFu) != (alone[i].size & 0xFFFFFFFFu)) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A lookup gives the last-write time of what it found; asked for the
// newest of a wildcard's matches, it looks at every match, while the size
// it reports first stays the first match's.
TEST_F(SystemPlatformTest, LookupsGiveLastWriteTimesAndTheNewestMatch) {
    dir.write("b_1.log", "22");
    dir.write("b_2.log", "4444");
    dir.write("b_3.log", "1");
    // Whole seconds, which every file system keeps.
    auto now = std::filesystem::last_write_time(dir / "b_1.log");
    auto base = decltype(now)(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()));
    std::filesystem::last_write_time(dir / "b_1.log", base);
    std::filesystem::last_write_time(dir / "b_2.log", base + std::chrono::hours(2));
    std::filesystem::last_write_time(dir / "b_3.log", base + std::chrono::hours(1));
    const std::int64_t twoHours = 2LL * 3600 * 10000000;
    LookupResult first = testing::lookUpOne(*platform, at("b_1.log"));
    LookupResult later = testing::lookUpOne(*platform, at("b_2.log"));
    ASSERT_TRUE(first.found && later.found);
    EXPECT_EQ(later.lastWrite - first.lastWrite, twoHours);
    EXPECT_EQ(later.newestWrite, later.lastWrite);
    LookupResult plain = testing::lookUpOne(*platform, at("b_*.log"));
    EXPECT_EQ((plain.size & 0xFFFFFFFFu), 2u);
    EXPECT_EQ((plain.newestSize & 0xFFFFFFFFu), 2u);
    LookupResult newest = testing::lookUpOne(*platform, at("b_*.log"), true);
    EXPECT_EQ((newest.size & 0xFFFFFFFFu), 2u);
    EXPECT_EQ(newest.lastWrite, first.lastWrite);
    EXPECT_EQ((newest.newestSize & 0xFFFFFFFFu), 4u);
    EXPECT_EQ(newest.newestWrite - newest.lastWrite, twoHours);
}

#ifdef __linux__
// The processors a run may use are those of its affinity, not the
// machine's: confined to one, it counts one.
TEST_F(SystemPlatformTest, UsableProcessorsFollowTheAffinity) {
    unsigned confined = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<int>(::sched_getcpu() < 0 ? 0 : ::sched_getcpu()), &one);
        if (::sched_setaffinity(0, sizeof one, &one) == 0) confined = platform->usableProcessors();
    }).join();
    EXPECT_EQ(confined, 1u);
    EXPECT_GE(platform->usableProcessors(), 1u);
}
#endif

// A scan that one batch made serves a later one only when the later one
// asks for an answer of that moment or earlier: a file that appeared since
// is seen by a lookup asked after it appeared.
TEST_F(SystemPlatformTest, ScansAreSharedOnlyAsFarBackAsAsked) {
    const std::string prefix = dir.str() + platform->separator();
    dir.write("b.log", "bb");
    const std::string pattern = prefix + "*.log";
    auto firstMatch = [&](std::chrono::steady_clock::time_point asked) {
        Lookup lookup{pattern, false, {}};
        platform->lookUp(prefix, &lookup, 1, asked);
        return lookup.result;
    };
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ((firstMatch(before).size & 0xFFFFFFFFu), 2u);
    dir.write("a.log", "a");
#ifndef _WIN32
    // Asked before the scan was made: the scan is good for it. (Windows
    // has the system match each pattern: it keeps no scan.)
    EXPECT_EQ((firstMatch(before).size & 0xFFFFFFFFu), 2u);
#endif
    // Asked now: a new scan finds a.log first.
    EXPECT_EQ(firstMatch(std::chrono::steady_clock::now()).size & 0xFFFFFFFFu, 1u);
}

#ifndef _WIN32
// Lookups under a prefix go through a directory kept open for it; once the
// prefix names another directory (renamed into its place), the kept one
// answers for the old directory, the listing of a wildcard and its matches
// alike, and says so. A look at the prefix after the answers tells them
// apart; one that finds another directory has the next lookups open it
// afresh. Paths looked up by themselves answer for the new directory.
TEST_F(SystemPlatformTest, PosixKeptDirectoryAnswersAreConfirmedByALookAtThePrefix) {
    namespace fs = std::filesystem;
    fs::create_directory(dir / "cur");
    dir.write("cur/a.log", "a");
    const std::string prefix = (dir / "cur").string() + "/";
    const std::string plain = prefix + "b.log";
    const std::string wildcard = prefix + "b*";
    auto lookUp = [&](std::string_view under, const std::string& path) {
        Lookup lookup{path, false, {}};
        platform->lookUp(under, &lookup, 1, std::chrono::steady_clock::now());
        return lookup.result;
    };
    LookupResult before = lookUp(prefix, plain);
    EXPECT_FALSE(before.found);
    ASSERT_TRUE(before.throughKept);
    EXPECT_TRUE(platform->confirmKept(prefix, before.keptDirectory, std::chrono::steady_clock::now()));

    fs::create_directory(dir / "next");
    dir.write("next/b.log", "bb");
    fs::rename(dir / "cur", dir / "old");
    fs::rename(dir / "next", dir / "cur");
    for (const std::string& path : {plain, wildcard}) {
        SCOPED_TRACE(path);
        LookupResult kept = lookUp(prefix, path);
        EXPECT_FALSE(kept.found);
        EXPECT_TRUE(kept.throughKept);
        EXPECT_TRUE(kept.keptDirectory == before.keptDirectory);
    }
    auto ended = std::chrono::steady_clock::now();
    for (const std::string& path : {plain, wildcard}) {
        LookupResult byPath = lookUp(std::string_view(), path);
        EXPECT_TRUE(byPath.found) << path;
        EXPECT_FALSE(byPath.throughKept) << path;
    }
    EXPECT_FALSE(platform->confirmKept(prefix, before.keptDirectory, ended));
    LookupResult after = lookUp(prefix, wildcard);
    EXPECT_TRUE(after.found);
    EXPECT_EQ((after.size & 0xFFFFFFFFu), 2u);
    EXPECT_TRUE(after.throughKept);
    EXPECT_TRUE(after.keptDirectory != before.keptDirectory);
    EXPECT_TRUE(platform->confirmKept(prefix, after.keptDirectory, std::chrono::steady_clock::now()));
}
#endif

TEST_F(SystemPlatformTest, OpenFilesDoNotLockOthersOut) {
    dir.write("list.cfg", "old");
    std::unique_ptr<InputFile> reader = platform->openForReading(at("list.cfg").c_str());
    ASSERT_TRUE(reader);
    // While it is open for reading it can be opened for writing, and moved.
    std::unique_ptr<OutputFile> writer = platform->openForWriting(at("list.cfg").c_str());
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->write("new", 3));
    EXPECT_EQ(readAll(at("list.cfg")), "new");
    EXPECT_TRUE(writer->close());
    EXPECT_TRUE(platform->renameReplacing(at("list.cfg").c_str(), at("moved.cfg").c_str()));
    EXPECT_EQ(dir.read("moved.cfg"), "new");
}

TEST_F(SystemPlatformTest, RenameCreatesOrReplacesTheTarget) {
    dir.write("a.tmp", "first");
    EXPECT_TRUE(platform->renameReplacing(at("a.tmp").c_str(), at("a.txt").c_str()));
    EXPECT_FALSE(dir.exists("a.tmp"));
    EXPECT_EQ(dir.read("a.txt"), "first");

    dir.write("b.tmp", "second");
    EXPECT_TRUE(platform->renameReplacing(at("b.tmp").c_str(), at("a.txt").c_str()));
    EXPECT_FALSE(dir.exists("b.tmp"));
    EXPECT_EQ(dir.read("a.txt"), "second");

    EXPECT_FALSE(platform->renameReplacing(at("gone.tmp").c_str(), at("a.txt").c_str()));
    EXPECT_EQ(dir.read("a.txt"), "second");

    // A directory standing where the target should be is not replaced.
    std::filesystem::create_directory(dir / "folder.cfg");
    dir.write("c.tmp", "third");
    EXPECT_FALSE(platform->renameReplacing(at("c.tmp").c_str(), at("folder.cfg").c_str()));
    EXPECT_EQ(dir.read("c.tmp"), "third");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.cfg"));
}

TEST_F(SystemPlatformTest, DeleteRemovesAFileAndIgnoresAMissingOne) {
    dir.write("a.tmp", "x");
    platform->deleteFile(at("a.tmp").c_str());
    EXPECT_FALSE(dir.exists("a.tmp"));
    platform->deleteFile(at("a.tmp").c_str());
    EXPECT_FALSE(dir.exists("a.tmp"));
    EXPECT_TRUE(platform->syncRenames("a.tmp"));  // no file of its own is left behind
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(SystemPlatformTest, FindsPlainNamesWithTheirSize) {
    dir.write("present.log", "twelve bytes");
    dir.write("empty.log", "");
    std::filesystem::create_directory(dir / "folder");

    Found present = find(at("present.log"));
    EXPECT_TRUE(present.found);
    EXPECT_EQ((present.size >> 32), 0u);
    EXPECT_EQ((present.size & 0xFFFFFFFFu), 12u);
    Found empty = find(at("empty.log"));
    EXPECT_TRUE(empty.found);
    EXPECT_EQ((empty.size & 0xFFFFFFFFu), 0u);
    Found folder = find(at("folder"));
    EXPECT_TRUE(folder.found);
    EXPECT_EQ((folder.size >> 32), 0u);
    EXPECT_EQ((folder.size & 0xFFFFFFFFu), 0u);

    EXPECT_FALSE(find(at("absent.log")).found);
    EXPECT_FALSE(find(at("present.log") + platform->separator() + "x").found);
    EXPECT_FALSE(find(at("no-such-folder") + platform->separator() + "present.log").found);
    EXPECT_FALSE(find("").found);
    // A NUL ends the path for the system, but the name is not the bytes
    // before it.
    EXPECT_FALSE(find(at("present.log") + std::string(1, '\0')).found);
    EXPECT_FALSE(find(at("present.*") + std::string(1, '\0') + "x").found);
}

TEST_F(SystemPlatformTest, SizeAboveFourGigabytesComesInTwoHalves) {
    ASSERT_TRUE(dir.writeSparse("huge.zip", (std::uint64_t{5} << 32) + 7));
    Found huge = find(at("huge.zip"));
    EXPECT_TRUE(huge.found);
    EXPECT_EQ((huge.size >> 32), 5u);
    EXPECT_EQ((huge.size & 0xFFFFFFFFu), 7u);
    Found matched = find(at("huge.*"));
    EXPECT_TRUE(matched.found);
    EXPECT_EQ((matched.size >> 32), 5u);
    EXPECT_EQ((matched.size & 0xFFFFFFFFu), 7u);
}

TEST_F(SystemPlatformTest, WildcardsInTheLastComponentFindAMatch) {
    dir.write("b_06-15-2008.log", "22");
    dir.write("a_06-15-2008.log", "1");
    dir.write("notes.txt", "333");
    std::filesystem::create_directory(dir / "subfolder");

    struct Case {
        const char* pattern;
        bool found;
        std::uint32_t size;
    };
    const Case cases[] = {
        {"notes.*", true, 3},
        {"*.txt", true, 3},
        {"n?tes.txt", true, 3},
        {"*tes*", true, 3},
        {"a_?\?-?\?-?\?\?\?.log", true, 1},
        {"sub*", true, 0},  // a directory matches with size 0
        {"*.csv", false, 0},
        {"n?tes", false, 0},
    };
    for (const Case& c : cases) {
        Found result = find(at(c.pattern));
        EXPECT_EQ(result.found, c.found) << c.pattern;
        if (c.found) {
            EXPECT_EQ((result.size >> 32), 0u) << c.pattern;
            EXPECT_EQ((result.size & 0xFFFFFFFFu), c.size) << c.pattern;
        }
    }
    EXPECT_FALSE(find(at("no-such-folder") + platform->separator() + "*").found);

    // With several matches the size is that of the first one.
    Found first = find(at("*.log"));
    EXPECT_TRUE(first.found);
#ifdef _WIN32
    // The order is the file system's own (name order on NTFS).
    EXPECT_TRUE((first.size & 0xFFFFFFFFu) == 1u || (first.size & 0xFFFFFFFFu) == 2u) << (first.size & 0xFFFFFFFFu);
#else
    // The first match in ascending byte order.
    EXPECT_EQ((first.size & 0xFFFFFFFFu), 1u);
#endif
}

TEST_F(SystemPlatformTest, NamesReachIntoSubdirectories) {
    const char sep = platform->separator();
    dir.write("deep/er/data.csv", "12345");
    std::string deeper = std::string("deep") + sep + "er" + sep;
    Found plain = find(at(deeper + "data.csv"));
    EXPECT_TRUE(plain.found);
    EXPECT_EQ((plain.size & 0xFFFFFFFFu), 5u);
    Found wild = find(at(deeper + "*.csv"));
    EXPECT_TRUE(wild.found);
    EXPECT_EQ((wild.size & 0xFFFFFFFFu), 5u);
    // Wildcards belong to the last component only.
    EXPECT_FALSE(find(at(std::string("de*") + sep + "er" + sep + "data.csv")).found);
}

TEST_F(SystemPlatformTest, TooLongPathsAreNotFound) {
    dir.write("short.log", "x");
    EXPECT_FALSE(find(at(std::string(300, 'n') + ".log")).found);
    EXPECT_FALSE(find(at(std::string(300, 'n') + "*")).found);
    // Each "." stays in the same directory, but the whole is longer than
    // any platform takes.
    std::string endless;
    for (int i = 0; i < 2100; ++i) endless += std::string(".") + platform->separator();
    EXPECT_FALSE(find(at(endless + "short.log")).found);
}

// What the dry run says after a lookup that found nothing, and of a
// directory that names are looked up in.
TEST_F(SystemPlatformTest, DiagnosisTellsWhyALookupFindsNothing) {
    const std::string sep(1, platform->separator());
    dir.write("feeds/present.log", "x");
    dir.write("a-file", "x");
    std::filesystem::create_directory(dir / "empty");
    struct Case {
        std::string path;
        LookupFailure failure;
    };
    const Case cases[] = {
        {at("feeds" + sep + "present.log"), LookupFailure::None},
        {at("feeds" + sep + "absent.log"), LookupFailure::NameMissing},
        {at("feeds" + sep + "*.txt"), LookupFailure::NameMissing},
        {at("feeds" + sep + "pre?ent.log"), LookupFailure::None},
        {at("empty" + sep + "*.log"), LookupFailure::NameMissing},
        {at("no-such-dir" + sep + "present.log"), LookupFailure::DirectoryMissing},
        {at("no-such-dir" + sep + "deeper" + sep + "*.log"), LookupFailure::DirectoryMissing},
        {at("a-file" + sep + "present.log"), LookupFailure::NotADirectory},
        {at("a-file" + sep + "deeper" + sep + "x.log"), LookupFailure::NotADirectory},
        {at("feeds" + sep + std::string("pre\0sent.log", 12)), LookupFailure::BadName},
    };
    // As the dry run tells it: first whether the directory can be searched,
    // then what the lookup itself saw.
    for (const Case& c : cases) {
        std::string directory = c.path.substr(0, lastComponentStart(c.path, platform->separator()));
        LookupDiagnosis why = platform->probeDirectory(directory);
        if (why.failure == LookupFailure::None) why = testing::lookUpOne(*platform, c.path).why;
        EXPECT_EQ(static_cast<int>(why.failure), static_cast<int>(c.failure)) << c.path;
    }
    const Case directories[] = {
        {at("feeds" + sep), LookupFailure::None},
        {at("empty" + sep), LookupFailure::None},
        {at("no-such-dir" + sep), LookupFailure::DirectoryMissing},
        {at("no-such-dir" + sep + "deeper" + sep), LookupFailure::DirectoryMissing},
        {at("a-file" + sep), LookupFailure::NotADirectory},
        {at("a-file" + sep + "deeper" + sep), LookupFailure::NotADirectory},
    };
    for (const Case& c : directories) {
        EXPECT_EQ(static_cast<int>(platform->probeDirectory(c.path).failure), static_cast<int>(c.failure)) << c.path;
    }
}

#ifdef _WIN32

// The file search of Windows: names are matched regardless of case, the
// forward slash separates directories too, "." and ".." are entries of a
// directory like any other, trailing dots and blanks of a name are dropped,
// and a full path is limited to MAX_PATH.
TEST_F(SystemPlatformTest, WindowsSearchRules) {
    dir.write("Present.LOG", "1234");
    dir.write("sub/inner.txt", "12");
    std::filesystem::create_directory(dir / "empty");
    Found byCase = find(at("present.log"));
    EXPECT_TRUE(byCase.found);
    EXPECT_EQ((byCase.size & 0xFFFFFFFFu), 4u);
    EXPECT_TRUE(find(at("PRESENT.*")).found);
    Found slashed = find(at("sub/inner.txt"));
    EXPECT_TRUE(slashed.found);
    EXPECT_EQ((slashed.size & 0xFFFFFFFFu), 2u);
    Found dot = find(at("empty\\*"));
    EXPECT_TRUE(dot.found);
    EXPECT_EQ((dot.size & 0xFFFFFFFFu), 0u);
    // Trailing dots and blanks are no part of a Windows name.
    Found trailing = find(at("Present.LOG. "));
    EXPECT_TRUE(trailing.found);
    EXPECT_EQ((trailing.size & 0xFFFFFFFFu), 4u);
}

TEST_F(SystemPlatformTest, WindowsTargetHeldOpenByAnotherProgramIsNotReplaced) {
    // Another program reading the report without letting it be deleted,
    // as most programs open their files, for longer than the rename waits.
    dir.write("report.txt", "old");
    dir.write("report.tmp", "new");
    HANDLE holder = ::CreateFileA(at("report.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(platform->renameReplacing(at("report.tmp").c_str(), at("report.txt").c_str()));
    ::CloseHandle(holder);
    EXPECT_EQ(dir.read("report.txt"), "old");
    EXPECT_EQ(dir.read("report.tmp"), "new");
    EXPECT_TRUE(platform->renameReplacing(at("report.tmp").c_str(), at("report.txt").c_str()));
    EXPECT_EQ(dir.read("report.txt"), "new");
}

// Held without any sharing for a moment, as a virus scanner does: each call
// that needs the name waits until it is free, then succeeds.
TEST_F(SystemPlatformTest, WindowsNamesHeldForAMomentAreWaitedFor) {
    // Holds `name` for 200 ms from another thread while `call` runs.
    auto whileHeld = [this](const char* name, auto call) {
        HANDLE held = ::CreateFileA(at(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        EXPECT_NE(held, INVALID_HANDLE_VALUE) << name;
        std::thread release([held] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::CloseHandle(held);
        });
        call();
        release.join();
    };
    dir.write("list.cfg", "list");
    whileHeld("list.cfg", [&] { EXPECT_EQ(readAll(at("list.cfg")), "list"); });
    dir.write("gone.txt", "x");
    whileHeld("gone.txt", [&] { platform->deleteFile(at("gone.txt").c_str()); });
    EXPECT_FALSE(dir.exists("gone.txt"));
    // A stale file where a new one is written is moved aside first.
    dir.write("stale.tmp", "old");
    whileHeld("stale.tmp", [&] { EXPECT_TRUE(writeAll(at("stale.tmp"), "new")); });
    EXPECT_EQ(dir.read("stale.tmp"), "new");
    dir.write("report.txt", "old");
    dir.write("report.tmp", "new");
    whileHeld("report.txt", [&] {
        EXPECT_TRUE(platform->renameReplacing(at("report.tmp").c_str(), at("report.txt").c_str()));
    });
    EXPECT_EQ(dir.read("report.txt"), "new");
}

TEST_F(SystemPlatformTest, WindowsFullPathBeyondMaxPathIsNotFound) {
    // Made through the \\?\ form, which has no MAX_PATH limit.
    std::wstring path = L"\\\\?\\" + dir.path().wstring();
    std::string narrow = dir.str();
    for (int i = 0; i < 3; ++i) {
        path += L"\\" + std::wstring(90, L'd');
        narrow += "\\" + std::string(90, 'd');
        ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr));
    }
    HANDLE file = ::CreateFileW((path + L"\\x.log").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    ASSERT_GT(narrow.size() + 6, std::size_t{MAX_PATH});
    EXPECT_FALSE(find(narrow + "\\x.log").found);
    EXPECT_FALSE(find(narrow + "\\*.log").found);
    // The scratch directory removes only what std::filesystem can reach.
    ::DeleteFileW((path + L"\\x.log").c_str());
    for (int i = 0; i < 3; ++i) {
        ::RemoveDirectoryW(path.c_str());
        path.erase(path.rfind(L'\\'));
    }
}

#else

// The file search on POSIX: names are matched byte for byte, "." and ".."
// never match, a backslash is an ordinary character of a name, symbolic
// links are followed, and a full path has no limit of 260 characters.
TEST_F(SystemPlatformTest, PosixSearchRules) {
    dir.write("Present.LOG", "1234");
    dir.write("back\\slash.txt", "12");
    dir.write("target.dat", "123456");
    std::filesystem::create_directory(dir / "empty");
    ASSERT_EQ(::symlink((dir / "target.dat").c_str(), (dir / "link.dat").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "empty" / "dangling").c_str()), 0);

    EXPECT_FALSE(find(at("present.log")).found);
    EXPECT_FALSE(find(at("PRESENT.*")).found);
    EXPECT_TRUE(find(at("Present.LOG")).found);
    Found slash = find(at("back\\slash.txt"));
    EXPECT_TRUE(slash.found);
    EXPECT_EQ((slash.size & 0xFFFFFFFFu), 2u);
    EXPECT_FALSE(find(at("back/slash.txt")).found);

    Found link = find(at("link.dat"));
    EXPECT_TRUE(link.found);
    EXPECT_EQ((link.size & 0xFFFFFFFFu), 6u);
    EXPECT_FALSE(find(at("empty/dangling")).found);
    Found dangling = find(at("empty/dang*"));
    EXPECT_TRUE(dangling.found);
    EXPECT_EQ((dangling.size & 0xFFFFFFFFu), 0u);

    std::filesystem::remove(dir / "empty" / "dangling");
    EXPECT_FALSE(find(at("empty/*")).found);
    EXPECT_FALSE(find(at("empty/.*")).found);
    EXPECT_FALSE(find(at("empty/?")).found);
}

TEST_F(SystemPlatformTest, PosixFullPathBeyond260CharactersIsFound) {
    std::string deep = std::string(90, 'd') + "/" + std::string(90, 'd') + "/" + std::string(90, 'd');
    dir.write(deep + "/x.log", "123");
    ASSERT_GT(at(deep + "/x.log").size(), 260u);
    Found found = find(at(deep + "/x.log"));
    EXPECT_TRUE(found.found);
    EXPECT_EQ((found.size & 0xFFFFFFFFu), 3u);
}

TEST_F(SystemPlatformTest, PosixTargetHeldOpenByAnotherProgramIsReplaced) {
    dir.write("report.txt", "old");
    dir.write("report.tmp", "new");
    std::ifstream holder(dir / "report.txt", std::ios::binary);
    ASSERT_TRUE(holder.is_open());
    EXPECT_TRUE(platform->renameReplacing(at("report.tmp").c_str(), at("report.txt").c_str()));
    EXPECT_EQ(dir.read("report.txt"), "new");
    std::string held;
    holder >> held;
    EXPECT_EQ(held, "old");  // the holder keeps reading the file it opened
}

// A symbolic link at a name that is written, even one to a file outside
// the directory or one that dangles, is replaced and never followed; a
// FIFO there is replaced too, without waiting for a reader.
TEST_F(SystemPlatformTest, PosixWritingReplacesLinksAndFifos) {
    ScratchDir outside;
    outside.write("victim.txt", "keep me");
    std::filesystem::create_symlink(outside / "victim.txt", dir / "link.tmp");
    std::filesystem::create_symlink(outside / "not-there.txt", dir / "dangling.tmp");
    ASSERT_EQ(::mkfifo((dir / "fifo.tmp").c_str(), 0600), 0);
    for (const char* name : {"link.tmp", "dangling.tmp", "fifo.tmp"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeAll(at(name), "new"));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name)));
        EXPECT_EQ(dir.read(name), "new");
    }
    EXPECT_EQ(outside.read("victim.txt"), "keep me");
    EXPECT_FALSE(outside.exists("not-there.txt"));
}

// Only a regular file, or a link to one, is read; a FIFO does not open
// (and the open does not wait for a writer), nor does a device.
TEST_F(SystemPlatformTest, PosixReadingTakesOnlyRegularFiles) {
    dir.write("real.cfg", "list");
    std::filesystem::create_symlink(dir / "real.cfg", dir / "link.cfg");
    ASSERT_EQ(::mkfifo((dir / "fifo.cfg").c_str(), 0600), 0);
    EXPECT_EQ(readAll(at("link.cfg")), "list");
    EXPECT_FALSE(platform->openForReading(at("fifo.cfg").c_str()));
    EXPECT_FALSE(platform->openForReading("/dev/zero"));
}

// The write loop over write(2): retried after a signal and after a short
// write; a failure, and a write that takes no byte, are write errors.
ssize_t (*scriptedWrite)(std::size_t call, std::size_t size) = nullptr;
std::size_t writeCalls = 0;
std::string written;
ssize_t fakeWrite(int, const void* data, std::size_t size) {
    ssize_t put = scriptedWrite(writeCalls++, size);
    if (put > 0) written.append(static_cast<const char*>(data), static_cast<std::size_t>(put));
    return put;
}

TEST(PosixWriteTest, WriteLoopEndsOnEveryKindOfFailure) {
    struct Case {
        const char* what;
        ssize_t (*script)(std::size_t call, std::size_t size);
        bool sound;
        const char* stored;
    };
    const Case cases[] = {
        {"all at once", [](std::size_t, std::size_t size) { return static_cast<ssize_t>(size); }, true, "abcdef"},
        {"two bytes a call", [](std::size_t, std::size_t size) { return static_cast<ssize_t>(size < 2 ? size : 2); },
         true, "abcdef"},
        {"interrupted first",
         [](std::size_t call, std::size_t size) -> ssize_t {
             if (call == 0) {
                 errno = EINTR;
                 return -1;
             }
             return static_cast<ssize_t>(size);
         },
         true, "abcdef"},
        {"no space",
         [](std::size_t call, std::size_t) -> ssize_t {
             if (call == 0) return 3;
             errno = ENOSPC;
             return -1;
         },
         false, "abc"},
        {"no progress", [](std::size_t call, std::size_t) -> ssize_t { return call == 0 ? 1 : 0; }, false, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scriptedWrite = c.script;
        writeCalls = 0;
        written.clear();
        EXPECT_EQ(writeFully(-1, "abcdef", 6, fakeWrite), c.sound);
        EXPECT_EQ(written, c.stored);
        EXPECT_LT(writeCalls, 10u);
    }
}

#endif

// Days from 1601-01-01 to the given date of the proleptic Gregorian calendar.
constexpr std::int64_t daysSince1601(int year, int month, int day) {
    std::int64_t y = year - (month <= 2 ? 1 : 0);
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    std::int64_t yearOfEra = y - era * 400;
    std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 584694;  // 584694: days from 0000-03-01 to 1601-01-01
}

std::int64_t secondsSince1601(const CivilTime& t) {
    return daysSince1601(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

static_assert(daysSince1601(1601, 1, 1) == 0);
static_assert(daysSince1601(1970, 1, 1) == 134774);
static_assert(daysSince1601(2008, 6, 15) * 86400 + 12 * 3600 == 128580048000000000 / 10000000);

TEST_F(SystemPlatformTest, SystemTimeIsWholeMillisecondsOfNow) {
    std::optional<std::uint64_t> first = platform->systemTimeTicks();
    CalendarReading reading = platform->readCalendar();
    std::optional<std::uint64_t> second = platform->systemTimeTicks();
    ASSERT_TRUE(first && second);
    std::uint64_t before = *first;
    std::uint64_t after = *second;
    EXPECT_EQ(before % 10000, 0u);
    EXPECT_EQ(after % 10000, 0u);
    EXPECT_LE(before, after);

    // The same instant as the standard clock, to within a few seconds.
    auto unixSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::int64_t nowSeconds = static_cast<std::int64_t>(after / 10000000);
    std::int64_t epochOffset = static_cast<std::int64_t>(FileTimeEpochOffsetSeconds);
    EXPECT_LT(std::llabs(nowSeconds - (static_cast<std::int64_t>(unixSeconds) + epochOffset)), 5);

    // The calendar's UTC breakdown tells the same time.
    std::int64_t utcSeconds = secondsSince1601(reading.utc);
    EXPECT_LE(static_cast<std::int64_t>(before / 10000000) - 1, utcSeconds);
    EXPECT_LE(utcSeconds, static_cast<std::int64_t>(after / 10000000) + 1);
}

TEST_F(SystemPlatformTest, CalendarBreaksOneReadingDownTwice) {
    CalendarReading reading = platform->readCalendar();
    ASSERT_TRUE(reading.localKnown);
    for (const CivilTime& t : {reading.local, reading.utc}) {
        EXPECT_GE(t.year, 2000);
        EXPECT_TRUE(1 <= t.month && t.month <= 12);
        EXPECT_TRUE(1 <= t.day && t.day <= 31);
        EXPECT_TRUE(0 <= t.hour && t.hour <= 23);
        EXPECT_TRUE(0 <= t.minute && t.minute <= 59);
        EXPECT_TRUE(0 <= t.second && t.second <= 60);
    }
    // Local time and UTC differ by a whole number of minutes, at most a
    // day: both come from one reading of the clock.
    std::int64_t offset = secondsSince1601(reading.local) - secondsSince1601(reading.utc);
    EXPECT_EQ(offset % 60, 0) << offset;
    EXPECT_LE(std::llabs(offset), 86400) << offset;
}

}  // namespace
}  // namespace fenmar
