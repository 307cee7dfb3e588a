#include "app/chunk_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

// Adds `line` as the loop does: classified once, then handed on.
void addLine(Chunk& chunk, std::string_view line) {
    std::string path;
    chunk.add(line, classifyLine(line, '/', false, path));
}

// Counts the lookups it makes: each path is found, with its length as size.
class CountingPlatform : public FakePlatform {
public:
    void lookUp(std::string_view, Lookup* lookups, std::size_t count, std::chrono::steady_clock::time_point) override {
        for (std::size_t i = 0; i < count; ++i) {
            made.fetch_add(1);
            lookups[i].result.found = true;
            lookups[i].result.size = FileSize{0, static_cast<std::uint32_t>(lookups[i].path.size())};
        }
    }
    std::atomic<int> made{0};
};

// A pool over `TestPlatform`, with what its chunks run with.
template <class TestPlatform = CountingPlatform>
struct Pool {
    TestPlatform platform;
    std::string base = "/base/";
    std::string date = "06-15-2008";
    DayValues days;
    std::optional<std::uint64_t> runTicks;
    ChunkContext context{platform, base, date, days, runTicks, StreamSet::all(), false};
    ChunkPool pool{context};
};

// Chunk `number`: its number of lines, each an entry named after it; the
// chunks in stretches of four.
void fill(Chunk& chunk, int number) {
    chunk.begin("/base/", static_cast<std::uint64_t>(number / 4), Rules(), 1);
    for (int line = 0; line <= number % 5; ++line) addLine(chunk, "f" + std::to_string(number) + "_" + std::to_string(line));
}

std::string consoleOf(int number) {
    std::string console;
    for (int line = 0; line <= number % 5; ++line) {
        console += "Looking for /base/f" + std::to_string(number) + "_" + std::to_string(line) + "... FOUND.\n";
    }
    return console;
}

// Whoever gets to a chunk first, a worker or the waiting loop, runs it, and
// exactly once; the loop takes every chunk back in the order it handed it
// on, run, whether the workers ran on, were stopped halfway or none ran,
// and as they switch between taking the oldest and spreading over the
// stretches (every other chunk handed on while storage is slow).
TEST(ChunkPoolTest, EveryChunkRunsOnceAndComesBackInOrder) {
    for (unsigned workers : {0u, 1u, 8u}) {
        for (bool stopHalfway : {false, true}) {
            SCOPED_TRACE(std::to_string(workers) + " workers" + (stopHalfway ? ", stopped halfway" : ""));
            Pool<> p;
            ASSERT_EQ(p.pool.start(workers), workers);
            const int total = 3000;
            const int inFlight = 64;
            std::vector<std::unique_ptr<Chunk>> chunks;
            for (int i = 0; i < inFlight; ++i) chunks.push_back(std::make_unique<Chunk>());
            int lines = 0;
            int next = 0;
            for (int taken = 0; taken < total; ++taken) {
                while (next < total && next - taken < inFlight) {
                    Chunk& chunk = *chunks[static_cast<std::size_t>(next % inFlight)];
                    fill(chunk, next);
                    lines += static_cast<int>(chunk.lines());
                    p.pool.submit(chunk, 1 + static_cast<std::size_t>(next % 7), next % 2 == 0);
                    ++next;
                }
                if (stopHalfway && taken == total / 2) p.pool.stop();
                Chunk& chunk = *chunks[static_cast<std::size_t>(taken % inFlight)];
                p.pool.await(chunk);
                ASSERT_FALSE(chunk.failed());
                ASSERT_EQ(chunk.outputs().bytes(Stream::Console), consoleOf(taken));
            }
            EXPECT_EQ(p.pool.pending(), 0u);
            EXPECT_EQ(p.platform.made.load(), lines);
        }
    }
}

// Holds every lookup until `expected` are under way at once (or ten
// seconds have passed), and notes the prefix of each.
class GatePlatform : public CountingPlatform {
public:
    void lookUp(std::string_view prefix, Lookup* lookups, std::size_t count,
                std::chrono::steady_clock::time_point asked) override {
        {
            std::unique_lock<std::mutex> held(gate);
            prefixes.emplace_back(prefix);
            arrived.notify_all();
            arrived.wait_for(held, std::chrono::seconds(10), [&] { return prefixes.size() >= expected; });
        }
        CountingPlatform::lookUp(prefix, lookups, count, asked);
    }
    // The prefixes of the first `expected` lookups, sorted, once they are
    // all under way.
    std::string firstPrefixes() {
        std::unique_lock<std::mutex> held(gate);
        arrived.wait_for(held, std::chrono::seconds(10), [&] { return prefixes.size() >= expected; });
        std::vector<std::string> first(prefixes.begin(), prefixes.begin() + static_cast<long>(std::min(expected, prefixes.size())));
        std::sort(first.begin(), first.end());
        std::string joined;
        for (const std::string& prefix : first) joined += prefix + " ";
        return joined;
    }
    std::size_t expected = 0;
    std::mutex gate;
    std::condition_variable arrived;
    std::vector<std::string> prefixes;
};

// While storage is slow, each free worker takes the first chunk not begun
// of the stretch with the fewest chunks running (ties: the earliest);
// otherwise the oldest chunks. Either way every chunk comes back in order.
// Three stretches of 3, 3 and 1 chunks, handed to five workers at once.
TEST(ChunkPoolTest, WhileStorageIsSlowWorkersSpreadOverTheStretches) {
    struct Case {
        bool eager;
        const char* running;  // the prefixes of the five chunks run at once
    };
    const Case cases[] = {
        {false, "/a/ /a/ /a/ /b/ /b/ "},
        {true, "/a/ /a/ /b/ /b/ /c/ "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eager ? "slow storage" : "fast storage");
        Pool<GatePlatform> p;
        GatePlatform& platform = p.platform;
        ChunkPool& pool = p.pool;
        platform.expected = 5;
        const char* const prefixes[] = {"/a/", "/a/", "/a/", "/b/", "/b/", "/b/", "/c/"};
        const std::uint64_t stretches[] = {1, 1, 1, 2, 2, 2, 3};
        std::vector<std::unique_ptr<Chunk>> chunks;
        for (std::size_t i = 0; i < 7; ++i) {
            chunks.push_back(std::make_unique<Chunk>());
            chunks.back()->begin(prefixes[i], stretches[i], Rules(), i + 1);
            addLine(*chunks.back(), "f" + std::to_string(i));
            pool.submit(*chunks.back(), 1, c.eager);
        }
        ASSERT_EQ(pool.start(5), 5u);
        EXPECT_EQ(platform.firstPrefixes(), c.running);
        for (std::size_t i = 0; i < 7; ++i) {
            pool.await(*chunks[i]);
            EXPECT_EQ(chunks[i]->outputs().bytes(Stream::Console),
                      "Looking for " + std::string(prefixes[i]) + "f" + std::to_string(i) + "... FOUND.\n");
        }
        EXPECT_EQ(platform.made.load(), 7);
    }
}

}  // namespace
}  // namespace fenmar
