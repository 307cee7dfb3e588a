#include "app/chunk_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

struct Pool {
    CountingPlatform platform;
    std::string base = "/base/";
    std::string date = "06-15-2008";
    DayValues days;
    std::optional<std::uint64_t> runTicks;
    ChunkContext context{platform, base, date, days, runTicks, StreamSet::all(), false};
    ChunkPool pool{context};
};

// Chunk `number`: its number of lines, each an entry named after it.
void fill(Chunk& chunk, int number) {
    chunk.begin("/base/", 0, Rules(), 1);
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
// on, run, whether the workers ran on, were stopped halfway or none ran.
TEST(ChunkPoolTest, EveryChunkRunsOnceAndComesBackInOrder) {
    for (unsigned workers : {0u, 1u, 8u}) {
        for (bool stopHalfway : {false, true}) {
            SCOPED_TRACE(std::to_string(workers) + " workers" + (stopHalfway ? ", stopped halfway" : ""));
            Pool p;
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

}  // namespace
}  // namespace fenmar
