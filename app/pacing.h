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
//
// Every tuning constant of the engine is here, or listed here where it
// belongs to a layer below: the buffers of the list's reader and of every
// file's writer (LineReader::BufferSize and TextWriter::BufferSize,
// text/text_file.h), how often a long file is synced while it is written
// (BackgroundSync::Step, platform/background_sync.h), the directories the
// dry run keeps the state of (DryRunCommentary::Kept) and the memory its
// report may take without a scratch file (DryRunReport::MemoryLimit, both
// app/dry_run.cpp), and how often a run opens and locks the list again
// while other runs keep replacing it (ListLockAttempts, app/run.cpp).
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
    // chunk of its own); until the storage has been judged, this many
    // lines. A worker takes consecutive chunks of about that many lines at
    // once, so that a list of many short chunks (path-change lines close
    // together) costs few hand-overs.
    static constexpr std::size_t MostChunkLines = 256;
    static constexpr std::size_t MostChunkBytes = 32 * 1024;
    static constexpr std::size_t FirstChunkLines = 16;
    // The chunks in flight hold at most this many lines and bytes, so that
    // memory stays bounded whatever the list, and are at most this many.
    static constexpr std::size_t MostLinesAhead = 4096;
    static constexpr std::size_t MostBytesAhead = 4 << 20;
    static constexpr std::size_t MostChunksAhead = 1024;
    // The ring of chunks in flight starts with room for this many and
    // doubles as it fills.
    static constexpr std::size_t FirstRingSlots = 8;
    // Workers when forced on for every list (tests), and at most.
    static constexpr unsigned ForcedWorkers = 4;
    static constexpr unsigned MostWorkers = 64;
    // A chunk whose lookups took longer than this each waited for storage.
    // The storage is slow once this many chunks have been taken back and
    // most of the latest of them (three in four, on a running average)
    // waited: a worker that merely lost its processor for a while makes a
    // few chunks slow, storage that makes lookups wait nearly all of them.
    static constexpr std::chrono::nanoseconds SlowLookup{100000};
    static constexpr int Judged = 8;
    // How much waiting for lookups a chunk is cut to on slow storage.
    static constexpr std::chrono::nanoseconds ChunkWait{1000000};

    // A chunk taken back: its entries took `time` to look up.
    void measured(std::size_t entries, std::chrono::nanoseconds time);

    bool slow() const { return measured_ >= Judged && slowShare_ > 0.75; }
    // Lines for the next chunk, and about how many a worker takes at once.
    std::size_t chunkLines() const;
    // Lines in flight at most, for `workers` workers: enough that each has
    // some waiting behind the ones it runs; all that may be while storage
    // is slow.
    std::size_t linesAhead(unsigned workers) const;
    // Workers wanted with `processors` usable: one per processor beside the
    // loop's own, or as many as may wait at once while storage is slow.
    unsigned workersFor(unsigned processors) const;

private:
    int measured_ = 0;
    double slowShare_ = 0;       // the share of slow chunks, as measured()
    double slowPerLookup_ = -1;  // nanoseconds, over the slow chunks; negative while none
};

}  // namespace fenmar

#endif
