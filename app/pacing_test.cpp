#include "app/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace fenmar {
namespace {

using std::chrono::microseconds;

constexpr microseconds Fast{5};     // a lookup answered from memory
constexpr microseconds Slow{1000};  // a round trip to a server

// Feeds one-entry chunks of the given lookup times.
Pacing after(const std::vector<microseconds>& chunks) {
    Pacing pacing;
    for (microseconds time : chunks) pacing.measured(1, time);
    return pacing;
}

std::vector<microseconds> repeated(microseconds time, int count) { return std::vector<microseconds>(count, time); }

std::vector<microseconds> operator+(std::vector<microseconds> a, const std::vector<microseconds>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Pacing, JudgesTheStorageFromTheFirstOneLineChunks) {
    struct Case {
        std::string what;
        std::vector<microseconds> chunks;
        bool judged, slow;
    };
    const Case cases[] = {
        {"nothing yet", {}, false, false},
        {"one slow chunk", {Slow}, false, false},
        {"two slow chunks", {Slow, Slow}, true, true},
        {"two slow among fast ones", {Fast, Slow, Fast, Fast, Slow}, true, true},
        {"one slow among the first eight", repeated(Fast, 3) + std::vector<microseconds>{Slow} + repeated(Fast, 4), true,
         false},
        {"seven fast", repeated(Fast, 7), false, false},
        {"eight fast", repeated(Fast, 8), true, false},
        {"judged fast, then a second slow chunk", repeated(Fast, 7) + std::vector<microseconds>{Slow, Slow}, true,
         false},
    };
    for (const Case& c : cases) {
        Pacing pacing = after(c.chunks);
        EXPECT_EQ(pacing.judged(), c.judged) << c.what;
        EXPECT_EQ(pacing.slow(), c.slow) << c.what;
        if (!c.judged) {
            EXPECT_EQ(pacing.chunkLines(), 1u) << c.what;
        } else if (!c.slow) {
            EXPECT_EQ(pacing.chunkLines(), Pacing::MostChunkLines) << c.what;
        }
    }
}

TEST(Pacing, SlowStorageStaysSlowWhenAnswersComeWithoutRoundTrips) {
    Pacing pacing = after(repeated(Slow, 2) + repeated(Fast, 100));
    EXPECT_TRUE(pacing.slow());
    EXPECT_EQ(pacing.workersFor(4), Pacing::MostWorkers);
    EXPECT_EQ(pacing.linesAhead(Pacing::MostWorkers), Pacing::MostLinesAhead);
    // Chunks cut to about ChunkWait of waiting: a millisecond per lookup.
    EXPECT_EQ(pacing.chunkLines(), 1u);
}

TEST(Pacing, AListThatMovesToAShareIsPacedForItAndStaysSo) {
    Pacing pacing = after(repeated(Fast, 50));
    ASSERT_FALSE(pacing.slow());
    EXPECT_EQ(pacing.workersFor(4), 3u);
    // A few slow chunks are a worker that lost its processor, not a share.
    pacing = after(repeated(Fast, 50) + repeated(Slow, 3));
    EXPECT_FALSE(pacing.slow());
    pacing = after(repeated(Fast, 50) + repeated(Slow, 20) + repeated(Fast, 50));
    EXPECT_TRUE(pacing.slow());
}

TEST(Pacing, ChunksOnSlowStorageHoldAboutAMillisecondOfWaiting) {
    Pacing pacing;
    pacing.measured(10, microseconds(1000));  // 100 us a lookup: not slow
    EXPECT_FALSE(pacing.slow());
    pacing.measured(4, microseconds(2000));  // 500 us a lookup
    pacing.measured(4, microseconds(2000));
    ASSERT_TRUE(pacing.slow());
    EXPECT_EQ(pacing.chunkLines(), 2u);
    pacing.measured(0, microseconds(0));  // a chunk without entries changes nothing
    EXPECT_EQ(pacing.chunkLines(), 2u);
}

}  // namespace
}  // namespace fenmar
