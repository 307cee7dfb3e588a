// The line loop allocates nothing per entry: once its buffers have grown to
// the longest line, name and path, a serial run over ten times as many
// entries makes exactly as many heap allocations, and a run with workers
// (whose chunks in flight grow their buffers as timing has them used) far
// fewer than one per hundred entries more. Counted by replacing the global
// operator new for this test program alone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <streambuf>
#include <string>

#include "app/run.h"
#include "clock/run_stamp.h"
#include "tests/support/fake_platform.h"
#include "tests/support/run_support.h"
#include "tests/support/scratch_dir.h"

namespace {
// Workers allocate too, as their chunks' buffers grow.
std::atomic<std::size_t> allocationCount{0};

void* countedAllocation(std::size_t size) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace fenmar {
namespace {

// A console that keeps nothing, so that it never grows.
class DiscardingConsole : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// The fake platform with new files that keep nothing and a file search that
// logs nothing: what is left to count is Fenmar's own allocations.
class QuietPlatform : public FakePlatform {
public:
    std::unique_ptr<OutputFile> openForWriting(const char*) override { return std::make_unique<Sink>(); }
    bool renameReplacing(const char*, const char*) override { return true; }
    // The temporary names hold the sinks, so the run renames them.
    bool identify(const char* name, FileIdentity& identity) override {
        if (std::string_view(name) != WatchListName) {
            identity = SinkIdentity;
            return true;
        }
        return FakePlatform::identify(name, identity);
    }
    void lookUp(std::string_view, Lookup* lookups, std::size_t count, std::chrono::steady_clock::time_point) override {
        for (std::size_t i = 0; i < count; ++i) lookups[i].result = find(lookups[i].path, lookups[i].newest);
    }
    LookupResult find(std::string_view path, bool) override {
        LookupResult result;
        auto found = watched.find(path);
        if (found != watched.end()) {
            result.found = true;
            result.size = found->second;
        }
        return result;
    }

private:
    static constexpr FileIdentity SinkIdentity{7, 7};
    struct Sink : OutputFile {
        bool write(const char*, std::size_t) override { return true; }
        bool sync() override { return true; }
        bool close() override { return true; }
        bool identity(FileIdentity& identity) const override {
            identity = SinkIdentity;
            return true;
        }
        DirectoryLock lockForRun() override { return DirectoryLock::Unavailable; }
    };
};

// A list with every kind of line, repeating the same names so that the
// longest line, name and path are all met within the first entries.
// `directory` is the prefix of the two folders the path-change lines
// alternate between.
std::string makeList(int entries, const std::string& directory, const std::string& stamp) {
    static const char* const kinds[] = {
        "report_daily_archive_file.dat 0 1234",   // found, full entry
        "feed_#_incoming_from_the_west.csv 2 99",  // template, found
        "short.txt 0",                             // found, name and counter
        "missing_file_of_a_long_name.log 3 5",     // not found, full entry
        "gone.bin -2",                             // not found, name and counter
        "new_name_without_counter.txt",            // not found, name only
        "glob_*.dat 0 1",                          // wildcard
        "\tspaced.txt \t 1 \t 2 \t extra words",   // found, odd spacing
    };
    std::string list = "; a list for counting allocations\r\n" + stamp + "\r\n";
    for (int i = 0; i < entries; ++i) {
        if (i % 100 == 0) list += "PATH=" + directory + (i / 100 % 2 == 0 ? "a" : "b/") + "\r\n";
        if (i % 250 == 125) list += "PATH=x\r\n";  // too short: back to the base directory
        if (i % 50 == 0) list += "; a comment line\r\n   \r\n";
        list += kinds[i % 8];
        list += "\r\n";
    }
    return list;
}

std::size_t countRun(Platform& platform, const char* base, Lookahead lookahead) {
    DiscardingConsole sink;
    std::ostream console(&sink);
    const char* arguments[] = {"/opt/fenmar/fenmar", base};
    std::size_t before = allocationCount;
    ExitCode code = runFenmar(2, arguments, platform, console, lookahead);
    std::size_t made = allocationCount - before;
    EXPECT_EQ(code, ExitCode::FilesMissing);
    return made;
}

std::string yesterdayStamp(std::uint64_t ticks) {
    return testing::stampText(ticks - 864000000000ULL);
}

// Growth of the allocations from `fewer` to `more` entries: none for a
// serial run, and a bounded warm-up with workers.
void expectNonePerEntry(const std::size_t counts[2], const int sizes[2], Lookahead lookahead) {
    EXPECT_GT(counts[0], 0u);  // the counter does see the run's few allocations
    if (lookahead == Lookahead::Serial) {
        EXPECT_EQ(counts[1], counts[0]);
    } else {
        EXPECT_LT(counts[1], counts[0] + static_cast<std::size_t>(sizes[1] - sizes[0]) / 100);
    }
}

TEST(AllocationTest, LineLoopAllocatesNothingPerEntry) {
    for (Lookahead lookahead : {Lookahead::Serial, Lookahead::Automatic}) {
        SCOPED_TRACE(lookahead == Lookahead::Serial ? "serial" : "with workers");
        std::size_t counts[2] = {0, 0};
        const int sizes[2] = {5000, 50000};
        for (int k = 0; k < 2; ++k) {
            QuietPlatform platform;
            platform.setTime(2008, 6, 15, 9, 5, 12);
            for (const char* folder : {"/data/a/", "/data/b/"}) {
                std::string prefix = folder;
                platform.watched[prefix + "report_daily_archive_file.dat"] = FileSize{0, 2048};
                platform.watched[prefix + "feed_06-15-2008_incoming_from_the_west.csv"] = FileSize{1, 5};
                platform.watched[prefix + "short.txt"] = FileSize{0, 7};
                platform.watched[prefix + "glob_1.dat"] = FileSize{0, 3};
                platform.watched[prefix + "spaced.txt"] = FileSize{0, 4294967295u};
            }
            platform.files[WatchListName] = makeList(sizes[k], "/data/", yesterdayStamp(platform.ticks));
            counts[k] = countRun(platform, "/base", lookahead);
        }
        expectNonePerEntry(counts, sizes, lookahead);
    }
}

#ifndef _WIN32
// The same through the real file system, which the file search's own
// buffers take part in: plain names, a template and a wildcard.
TEST(AllocationTest, RealFileSearchAllocatesNothingPerEntry) {
    testing::ScratchDir scratch;
    std::string directory = scratch.str() + "/";
    std::string today;
    {
        auto platform = makeSystemPlatform();
        CalendarReading now = platform->readCalendar();
        char text[16];
        std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.local.month % 100, now.local.day % 100,
                      now.local.year % 10000);
        today = text;
    }
    for (const char* folder : {"a/", "b/"}) {
        std::string prefix = folder;
        scratch.write(prefix + "report_daily_archive_file.dat", "12345");
        scratch.write(prefix + "feed_" + today + "_incoming_from_the_west.csv", "1");
        scratch.write(prefix + "short.txt", "");
        scratch.write(prefix + "glob_1.dat", "glob");
        scratch.write(prefix + "glob_2.dat", "glob two");
        scratch.write(prefix + "spaced.txt", "s");
    }
    std::filesystem::create_directory(scratch / "work");
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(scratch / "work");

    for (Lookahead lookahead : {Lookahead::Serial, Lookahead::Automatic}) {
        SCOPED_TRACE(lookahead == Lookahead::Serial ? "serial" : "with workers");
        std::size_t counts[2] = {0, 0};
        const int sizes[2] = {5000, 50000};
        // A first run warms up what the system's platform keeps for a
        // thread (the directory it looked up in last); then the two counted.
        for (int k = -1; k < 2; ++k) {
            auto platform = makeSystemPlatform();
            std::optional<std::uint64_t> ticks = platform->systemTimeTicks();
            ASSERT_TRUE(ticks);
            scratch.write("work/fenmar.cfg", makeList(sizes[k < 0 ? 0 : k], directory, yesterdayStamp(*ticks)));
            std::size_t count = countRun(*platform, scratch.str().c_str(), lookahead);
            if (k >= 0) counts[k] = count;
        }
        expectNonePerEntry(counts, sizes, lookahead);
    }
    std::filesystem::current_path(previous);
}
#endif

}  // namespace
}  // namespace fenmar
