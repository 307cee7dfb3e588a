// How the line loop cuts the list into chunks, how far it reads ahead and
// how many workers it keeps, from how long lookups take, measured all along
// the run: the one place for the engine's tuning.
//
// Lookups that answer from memory (a local disk, its metadata cached) take
// microseconds; the work is then the loop's reading and writing and the
// workers' parsing and formatting, one worker per processor beside the
// loop, and large chunks keep the hand-overs few. Lookups that wait for
// storage (a network share) take a millisecond or more and leave the
// processor idle; then small chunks, many of them in flight and many
// workers, let many lookups wait at once. The measure is a running average
// of the time per lookup of the chunks taken back, so a list that moves
// from a local disk to a share halfway is paced for each in turn.
#ifndef FENMAR_APP_PACING_H
#define FENMAR_APP_PACING_H

#include <chrono>
#include <cstddef>

namespace fenmar {

class Pacing {
public:
    // A list that ends within this many lines after the stamp slot is run
    // without workers: starting them would cost more than they save.
    static constexpr std::size_t SerialLines = 64;
    // Chunks hold up to this many lines and bytes (a longer line has a
    // chunk of its own); before anything is measured, this many lines.
    static constexpr std::size_t MostChunkLines = 256;
    static constexpr std::size_t MostChunkBytes = 32 * 1024;
    static constexpr std::size_t FirstChunkLines = 16;
    // The chunks in flight hold at most this many lines and bytes, so that
    // memory stays bounded whatever the list.
    static constexpr std::size_t MostLinesAhead = 4096;
    static constexpr std::size_t MostBytesAhead = 4 << 20;
    // Workers when forced on for every list (tests), and at most.
    static constexpr unsigned ForcedWorkers = 4;
    static constexpr unsigned MostWorkers = 64;
    // A lookup slower than this on average waits for storage.
    static constexpr std::chrono::nanoseconds SlowLookup{100000};
    // How much waiting for lookups a chunk is cut to on slow storage.
    static constexpr std::chrono::nanoseconds ChunkWait{1000000};

    // A chunk taken back: its entries took `time` to look up.
    void measured(std::size_t entries, std::chrono::nanoseconds time);

    bool slow() const { return known() && perLookup_ > static_cast<double>(SlowLookup.count()); }
    // Lines for the next chunk.
    std::size_t chunkLines() const;
    // Chunks in flight at most, for `workers` workers.
    std::size_t chunksAhead(unsigned workers) const { return 2 * static_cast<std::size_t>(workers) + 2; }
    // Workers wanted with `processors` usable: one per processor beside the
    // loop's own, or as many as may wait at once while storage is slow.
    unsigned workersFor(unsigned processors) const;

private:
    bool known() const { return perLookup_ >= 0; }
    double perLookup_ = -1;  // nanoseconds; negative while unknown
};

}  // namespace fenmar

#endif
