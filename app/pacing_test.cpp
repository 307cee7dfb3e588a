#include "app/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace fenmar {
namespace {

using std::chrono::microseconds;

// One plain lookup of a chunk cut while judging: its time, and what its
// thread used meanwhile (processor time, the processor given up, and of
// that, to the run's other threads).
Pacing::Timing lookup(microseconds time, microseconds processor, std::uint64_t waits, std::uint64_t heldUps = 0,
                      microseconds heldUpTime = microseconds(0)) {
    Pacing::Timing timing{1, time, true, true, {}};
    timing.used.known = true;
    timing.used.processor = processor;
    timing.used.waits = waits;
    timing.used.heldUps = heldUps;
    timing.used.heldUpTime = heldUpTime;
    return timing;
}

// A round trip to a server: the thread slept for a millisecond.
const Pacing::Timing RoundTrip = lookup(microseconds(1100), microseconds(30), 1);
// Answered from memory.
const Pacing::Timing Cached = lookup(microseconds(3), microseconds(3), 0);
// Answered from memory by a thread that lost its processor to other
// programs for three milliseconds: long, but nothing given up.
const Pacing::Timing Preempted = lookup(microseconds(3000), microseconds(5), 0);
// Waited for another thread that lost its processor while it held a lock
// or opened the directory: given up, but to the run.
const Pacing::Timing HeldUp = lookup(microseconds(3000), microseconds(5), 1, 1, microseconds(2990));
// Held up by another thread opening the directory on a share, and then a
// round trip of its own.
const Pacing::Timing HeldUpThenRoundTrip = lookup(microseconds(5800), microseconds(90), 3, 1, microseconds(3400));
// A chunk of wildcards that read a local directory's listing, and one
// that waited for another thread's reading of it.
const Pacing::Timing Listing{16, microseconds(5000), true, false, {true, microseconds(4900), 0, 0, microseconds(0)}};
const Pacing::Timing ListingWaited{16, microseconds(5000), true, false,
                                   {true, microseconds(20), 1, 1, microseconds(4900)}};

Pacing after(const std::vector<Pacing::Timing>& timings) {
    Pacing pacing;
    for (const Pacing::Timing& timing : timings) pacing.measured(timing);
    return pacing;
}

// How the first lookups judge the storage: slow as soon as two waited
// (three in four or more of those measured), fast after Judged with fewer;
// what other threads held up tells nothing.
TEST(PacingTest, TheFirstLookupsJudgeTheStorage) {
    struct Case {
        const char* what;
        std::vector<Pacing::Timing> timings;
        bool judging;
        bool slow;
    };
    const Case cases[] = {
        {"nothing back yet", {}, true, false},
        {"one round trip", {RoundTrip}, true, false},
        {"two round trips", {RoundTrip, RoundTrip}, false, true},
        {"two round trips of four", {RoundTrip, Cached, RoundTrip, Cached}, true, false},
        {"three of four", {RoundTrip, Cached, RoundTrip, RoundTrip}, false, true},
        {"cached answers", std::vector<Pacing::Timing>(8, Cached), false, false},
        {"a busy machine", std::vector<Pacing::Timing>(8, Preempted), false, false},
        {"a busy machine, one round trip among them",
         {Preempted, RoundTrip, Preempted, Preempted, Preempted, Preempted, Preempted, Preempted}, false, false},
        {"held up by other threads", std::vector<Pacing::Timing>(Pacing::MostHeldUp, HeldUp), true, false},
        {"held up, then cached", {HeldUp, HeldUp, HeldUp, Cached, Cached, Cached, Cached, Cached, Cached, Cached, Cached},
         false, false},
        {"held up beyond the most left out", std::vector<Pacing::Timing>(Pacing::MostHeldUp + 8, HeldUp), false,
         false},
        {"held up by the directory's opening on a share, round trips besides",
         {HeldUpThenRoundTrip, HeldUpThenRoundTrip}, false, true},
        {"held up, then round trips", {HeldUp, HeldUp, RoundTrip, RoundTrip}, false, true},
        {"wildcards alone: judged by their chunks", std::vector<Pacing::Timing>(8, Listing), false, false},
        {"wildcards waiting for another thread's listing", std::vector<Pacing::Timing>(8, ListingWaited), true, false},
        {"wildcards do not count among the lookups", {Listing, RoundTrip, Listing, RoundTrip}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pacing pacing = after(c.timings);
        EXPECT_EQ(pacing.judging(), c.judging);
        EXPECT_EQ(pacing.slow(), c.slow);
        EXPECT_EQ(pacing.workersFor(15), c.slow ? Pacing::MostWorkers : 14u);
        if (c.judging) {
            EXPECT_EQ(pacing.groupLines(), 1u);
            EXPECT_TRUE(pacing.eager());
            EXPECT_EQ(pacing.chunksAhead(14), 30u);
        } else if (!c.slow) {
            EXPECT_EQ(pacing.chunkLines(), Pacing::MostChunkLines);
            EXPECT_FALSE(pacing.eager());
        }
    }
}

// Where the platform cannot tell the thread's usage, a lookup waited when
// it took long.
TEST(PacingTest, WithoutTheThreadsUsageTheTimeJudges) {
    Pacing::Timing slow{1, microseconds(1100), true, true, {}};
    Pacing::Timing quick{1, microseconds(3), true, true, {}};
    EXPECT_TRUE(after({slow, slow}).slow());
    EXPECT_FALSE(after(std::vector<Pacing::Timing>(8, quick)).slow());
}

// Judged slow, it stays slow, whatever answers quickly after (names the
// system has just looked up); its chunks are cut to about ChunkWait of
// lookups and every line in flight it may have.
TEST(PacingTest, SlowStaysSlow) {
    std::vector<Pacing::Timing> timings{RoundTrip, RoundTrip};
    for (int i = 0; i < 100; ++i) timings.push_back(Pacing::Timing{256, microseconds(500), false, true, {}});
    Pacing pacing = after(timings);
    EXPECT_TRUE(pacing.slow());
    EXPECT_EQ(pacing.chunkLines(), 1u);
    EXPECT_EQ(pacing.linesAhead(64), Pacing::MostLinesAhead);
    EXPECT_EQ(pacing.chunksAhead(64), Pacing::MostChunksAhead);
    EXPECT_TRUE(pacing.eager());
}

// Judged fast, a list that moves on to a share is paced for it once most
// of the latest chunks waited; a few slow chunks do not, nor do many that
// were merely kept off their processors.
TEST(PacingTest, FastTurnsSlowWhenMostChunksWait) {
    auto chunk = [](microseconds time, microseconds processor, std::uint64_t waits) {
        Pacing::Timing timing{256, time, true, true, {}};
        timing.used = ThreadUsage{true, processor, waits, 0, microseconds(0)};
        return timing;
    };
    const Pacing::Timing local = chunk(microseconds(500), microseconds(500), 0);
    const Pacing::Timing busy = chunk(microseconds(256 * 1100), microseconds(500), 0);
    const Pacing::Timing share = chunk(microseconds(256 * 1100), microseconds(256 * 30), 256);
    const Pacing::Timing unprobedShare{256, microseconds(256 * 1100), false, true, {}};
    std::vector<Pacing::Timing> timings(8, Cached);
    for (int i = 0; i < 8; ++i) timings.push_back(local);
    for (int i = 0; i < 20; ++i) timings.push_back(busy);
    timings.push_back(share);
    timings.push_back(unprobedShare);
    EXPECT_FALSE(after(timings).slow());
    for (int i = 0; i < 10; ++i) timings.push_back(share);
    Pacing pacing = after(timings);
    EXPECT_TRUE(pacing.slow());
    EXPECT_LE(pacing.chunkLines(), 1u);
}

}  // namespace
}  // namespace fenmar
