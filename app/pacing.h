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
// workers, let many lookups wait at once.
//
// Every chunk run ahead reads its thread's usage around its lookups
// (FileSearch::threadUsage), which tells what they waited for. Lookups
// waited for storage when their thread gave its processor up during them
// other than to wait for another thread of the run (a lock, a directory
// another was opening, platform/mutex.h), and was off the processor,
// beyond those waits, for longer than SlowLookup each. A thread that
// merely lost its processor to other programs on a busy machine makes
// lookups take long, but gives nothing up: fast. Lookups held up by
// another thread for longer than that, that did not wait for storage
// besides, tell nothing and are left out (at most MostHeldUp chunks).
// Where the platform cannot tell a thread's usage, lookups waited when
// they took longer than SlowLookup each.
//
// The storage is judged from the first lookups: until it has been judged,
// a chunk ends after its first file entry without a wildcard, and workers
// take such chunks one by one, so that the first lookups go side by side
// on the workers there are and come back one by one. Two lookups that
// waited, three in four or more of those measured, make the storage slow
// as soon as the second comes back; Judged of them with fewer judge it
// fast. A chunk with a wildcard is not among those lookups: its time may
// be a listing of a large directory, or waiting for another thread's
// reading of it (platform/directory_scans.h); it holds up to
// FirstChunkLines lines, so that one directory's wildcards share
// readings. The judgement also ends once Judged chunks have been taken
// back (a list of wildcards alone).
//
// After that a running average of the chunks taken back (three in four of
// about the last Judged waited, by the same measure, so that a busy
// machine does not make large chunks slow either) can still make the
// storage slow: a list that moves from a local disk to a share halfway is
// paced for the share. Once slow, it stays slow for the rest of the run:
// on a share some lookups answer without a round trip (a name the system
// has just looked up), and those must not turn the pacing back to
// local-speed chunks and few workers while the rest wait for the server.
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

#include "platform/seam_types.h"

namespace fenmar {

class Pacing {
public:
    // A list that ends within this many lines after the stamp slot is run
    // without workers: starting them would cost more than they save.
    static constexpr std::size_t SerialLines = 64;
    // Chunks hold up to this many lines and bytes (a longer line has a
    // chunk of its own); until the storage has been judged, one file entry
    // without a wildcard, or this many lines. A worker takes consecutive
    // chunks of about that many lines at once, so that a list of many
    // short chunks (path-change lines close together) costs few
    // hand-overs.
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
    // A lookup that spent longer than this off its processor, waiting,
    // waited for storage. SlowToJudge such lookups among the first ones
    // measured make the storage slow, Judged measured (or Judged chunks
    // taken back) judge it; see above.
    static constexpr std::chrono::nanoseconds SlowLookup{100000};
    static constexpr int SlowToJudge = 2;
    static constexpr int Judged = 8;
    // Chunks held up by other threads that are left out of the judgement,
    // at most; those after them count as fast.
    static constexpr int MostHeldUp = 4 * Judged;
    // How much waiting for lookups a chunk is cut to on slow storage.
    static constexpr std::chrono::nanoseconds ChunkWait{1000000};

    // What a chunk taken back tells of its lookups: how many, how long
    // they took, and, where the thread's usage was read around them
    // (`probed`), what they used (ThreadUsage::since) and whether each was
    // a path of its own (`plain`: no wildcard among them).
    struct Timing {
        std::size_t entries = 0;
        std::chrono::nanoseconds time{0};
        bool probed = false;
        bool plain = false;
        ThreadUsage used;
    };
    void measured(const Timing& timing);

    // Whether the storage is still being judged: chunks are then cut after
    // their first plain file entry.
    bool judging() const { return !judged_ && !slow_; }
    bool slow() const { return slow_; }
    // Lines for the next chunk; and about how many a worker takes at
    // once, and whether an idle one is woken for every group that waits
    // (ChunkPool::submit): while judging, each chunk by itself, so that the
    // first lookups run side by side.
    std::size_t chunkLines() const;
    std::size_t groupLines() const { return judging() ? 1 : chunkLines(); }
    bool eager() const { return slow_ || judging(); }
    // Lines and chunks in flight at most, for `workers` workers: enough
    // that each has some waiting behind the ones it runs; all that may be
    // while storage is slow.
    std::size_t linesAhead(unsigned workers) const;
    std::size_t chunksAhead(unsigned workers) const;
    // Workers wanted with `processors` usable: one per processor beside the
    // loop's own, or as many as may wait at once while storage is slow.
    unsigned workersFor(unsigned processors) const;

    // What the lookups of `timing` tell: that they waited for storage,
    // that they did not, or nothing (held up by other threads).
    enum class Verdict { Fast, Waited, HeldUp };
    static Verdict verdict(const Timing& timing);

private:
    bool slow_ = false;
    bool judged_ = false;
    int measured_ = 0;           // chunks taken back, counted up to Judged
    int probed_ = 0;             // lookups measured while judging
    int probedWaited_ = 0;       // of those, the ones that waited
    int heldUp_ = 0;             // chunks left out, held up by other threads
    double slowShare_ = 0;       // the share of chunks that waited, as measured()
    double slowPerLookup_ = -1;  // nanoseconds, over the chunks that waited; negative while none
};

}  // namespace fenmar

#endif
