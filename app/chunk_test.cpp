#include "app/chunk.h"

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <string>

#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

// Adds `line` as the loop does: classified once, then handed on.
void addLine(Chunk& chunk, std::string_view line) {
    std::string path;
    chunk.add(line, classifyLine(line, '/', false, path));
}

// What a chunk runs with: the base directory "/base/", a run of
// 06-15-2008 with no stamp, every stream.
struct RunOf {
    explicit RunOf(Platform& platform) : context{platform, base, date, days, runTicks, StreamSet::all(), false} {}
    std::string base = "/base/";
    std::string date = "06-15-2008";
    DayValues days;
    std::optional<std::uint64_t> runTicks;
    ChunkContext context;
};

// A lookup of "tight.log" meets descriptors running out; one of "boom.log"
// throws, as memory running out does.
class StrainedPlatform : public FakePlatform {
protected:
    LookupResult find(std::string_view path, bool newest) override {
        if (path.find("boom") != std::string_view::npos) throw std::bad_alloc();
        LookupResult result = FakePlatform::find(path, newest);
        if (path.find("tight") != std::string_view::npos) result.why = {LookupFailure::OutOfResources, 24};
        return result;
    }
};

// What a chunk does with what only the serial way may answer: ahead of the
// loop it gives up and is run again; on the loop's own it answers as a
// serial run does, after the lines before the one that failed.
TEST(ChunkTest, WhatRunningAheadCannotAnswerIsLeftToTheLoop) {
    struct Case {
        const char* what;
        const char* failing;
        bool ahead;
        bool failed;
        bool error;
        std::string console;
    };
    const std::string first = "Looking for /base/a.log... FOUND.\n";
    const Case cases[] = {
        {"descriptors out, ahead", "tight.log", true, true, false, ""},
        {"descriptors out, serial", "tight.log", false, false, false,
         first + "Looking for /base/tight.log... NOT FOUND.\nLooking for /base/a.log... FOUND.\n"},
        {"thrown, ahead", "boom.log", true, true, false, ""},
        {"thrown, serial", "boom.log", false, false, true, first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StrainedPlatform platform;
        platform.watched["/base/a.log"] = FileSize{0, 1};
        RunOf run(platform);
        Chunk chunk;
        chunk.begin(run.base, 0, Rules(), 1);
        for (const char* line : {"a.log 0 1", c.failing, "a.log 0 1"}) addLine(chunk, line);
        chunk.run(run.context, c.ahead);
        EXPECT_EQ(chunk.failed(), c.failed);
        EXPECT_EQ(static_cast<bool>(chunk.error()), c.error);
        if (!c.failed) {
            EXPECT_EQ(chunk.outputs().bytes(Stream::Console), c.console);
        }
    }
}


// A chunk probed for the pacing reads its thread's usage around its
// lookups, and says whether any of them was a wildcard; one not probed
// reads nothing.
TEST(ChunkTest, AProbedChunkTellsWhatItsLookupsUsed) {
    struct Case {
        const char* what;
        bool probe;
        const char* second;
        bool known;
        bool plain;
    };
    const Case cases[] = {
        {"probed", true, "b.log 0 1", true, true},
        {"probed, with a wildcard", true, "*.log 0 1", true, false},
        {"not probed", false, "b.log 0 1", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePlatform platform;
        platform.watched["/base/a.log"] = FileSize{0, 1};
        platform.usagePerLookup = ThreadUsage{true, std::chrono::microseconds(10), 1, 0, std::chrono::nanoseconds(0)};
        RunOf run(platform);
        Chunk chunk;
        chunk.begin(run.base, 0, Rules(), 1);
        chunk.probe = c.probe;
        for (const char* line : {"a.log 0 1", c.second}) addLine(chunk, line);
        chunk.run(run.context, false);
        EXPECT_EQ(chunk.lookupUsage().known, c.known);
        EXPECT_EQ(chunk.lookupUsage().waits, c.known ? 2u : 0u);
        EXPECT_EQ(chunk.lookupUsage().processor, std::chrono::microseconds(c.known ? 20 : 0));
        if (c.probe) {
            EXPECT_EQ(chunk.plainLookups(), c.plain);
        }
    }
}

}  // namespace
}  // namespace fenmar
