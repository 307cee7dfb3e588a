// How chunks travel: from the line loop that fills them (app/line_loop.h),
// to a worker or the loop's own thread that runs them, and back out to the
// run's outputs in list order.
//
// This is the only place that knows about workers. Each chunk, once
// filled, joins a ring of chunks in flight, bounded in lines, bytes and
// number by the pacing (app/pacing.h); with workers started
// (app/chunk_pool.h), it goes to them at once. The oldest chunk is copied
// out (its outputs through `deliver`, app/outputs.h, and its counts added
// up) when the ring is over its bounds, when the loop has bytes of its own
// to write in their place, and at the end; a dry run's commentary is told
// of each line there, on this thread, in list order. A serial run, and a
// list too short to be worth it, never start a worker.
//
// No more workers are started than may look up at once beside the loop
// with the descriptors the process has left (FileSearch::
// concurrentLookups): running ahead that used them all up would leave
// none for anything else in the process while it lasts, and would make
// every chunk that meets the limit be run again serially.
//
// A chunk whose answers through a directory kept open for its prefix tell
// against a file is copied out once they are confirmed, or else after it
// has been run again with every path looked up by itself (app/chunk.h).
//
// Nothing that running ahead wants is required. A worker that cannot be
// started, memory that runs out while chunks are set up, or a chunk that
// a worker could not finish as the loop would, leave the rest of the run
// serial, and its bytes and exit code those of a serial run; going serial
// also closes every directory kept open for lookups, so that a lookup made
// again needs no more than a serial run does.
#ifndef FENMAR_APP_CHUNK_TRAVEL_H
#define FENMAR_APP_CHUNK_TRAVEL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/chunk.h"
#include "app/chunk_pool.h"
#include "app/commentary.h"
#include "app/line_counts.h"
#include "app/outputs.h"
#include "app/pacing.h"

namespace fenmar {

// Whether chunks may run on workers.
enum class Lookahead {
    Automatic,  // workers once the list is long enough for them
    Serial,     // every chunk run by the loop itself
    Always,     // workers from the first line on, whatever the list (for tests)
};

// What a run uses: a build may force the workers on even for short lists,
// so that its tests run them.
#ifdef FENMAR_FORCE_LOOKAHEAD
constexpr Lookahead DefaultLookahead = Lookahead::Always;
#else
constexpr Lookahead DefaultLookahead = Lookahead::Automatic;
#endif

class ChunkTravel {
public:
    ChunkTravel(const ChunkContext& context, const Sinks& sinks, Commentary* commentary, Lookahead lookahead);
    ~ChunkTravel();
    ChunkTravel(const ChunkTravel&) = delete;
    ChunkTravel& operator=(const ChunkTravel&) = delete;

    // Adds a line of the list to the chunk being filled, first beginning
    // one for it (line `number`, under `prefix` of `stretch`, and `rules`)
    // when `fresh` or when the chunk is full.
    void add(std::string_view line, const ListLine& classified, bool fresh, const DirectoryPrefix& prefix,
             std::uint64_t stretch, const Rules& rules, std::size_t number);
    // The stamp slot is filled: the lines after it may go to workers.
    void passSlot() { afterSlot_ = true; }
    // Copies out every chunk in flight, then `own`, the loop's own bytes,
    // in their place.
    void deliverOwn(const Outputs& own);
    void copyOutAll();
    // Something was thrown while lines were read: the lines before it are
    // written out first, as a serial run writes them. After a chunk that
    // failed at a line, nothing after it is written.
    void abandon();

    // What the lines copied out so far came to.
    const LineCounts& counts() const { return counts_; }

private:
    // A chunk handed on or waiting to be, in list order.
    struct InFlight {
        Chunk* chunk = nullptr;
        bool queued = false;  // in the pool's queue
    };
    // The chunks in flight, from the oldest, with their lines and bytes.
    struct Ring {
        std::vector<InFlight> slots;
        std::size_t oldest = 0;
        std::size_t count = 0;
        std::size_t lines = 0;
        std::size_t bytes = 0;
        InFlight& at(std::size_t i) { return slots[(oldest + i) % slots.size()]; }
    };

    // Hands the chunk being filled on; keeps what is in flight within
    // bounds by copying chunks out.
    void endChunk();
    // Runs (or waits for) the oldest chunk in flight and copies it out.
    void copyOutOldest();
    // Its bytes to the sinks, with the commentary's after each line.
    void deliverChunk(const Chunk& chunk);
    // Starts the workers, when the list has shown it is worth it.
    void startWorkers();
    void addWorkers();
    // Workers wanted, within what the system affords.
    unsigned workersWanted() const;
    // The rest of the run is serial: the workers finish what they began
    // and end.
    void goSerial();
    bool overBounds() const;

    const ChunkContext& context_;
    const Sinks sinks_;
    Commentary* const commentary_;
    const Lookahead lookahead_;
    Pacing pacing_;
    // What the system affords the workers: processors, and threads that
    // may look up at once (the loop's own among them).
    struct Capacity {
        unsigned processors = 1;
        unsigned lookups = 1;
    } capacity_;
    bool serial_;  // no worker is, or will be, started
    bool workersTried_ = false;
    bool mayGrow_ = true;  // more workers can be started
    bool chunkFailed_ = false;
    bool afterSlot_ = false;
    std::size_t linesAfterSlot_ = 0;
    // Every chunk made, and those free for the next lines.
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<Chunk*> free_;
    // The chunk being filled, the lines it may hold, and whether it holds
    // a lookup that measures the storage (and so ends there).
    struct Filling {
        Chunk* chunk = nullptr;
        std::size_t lines = Pacing::FirstChunkLines;
        bool measured = false;
    } filling_;
    Ring ring_;
    LineCounts counts_;
    Outputs commented_;  // what the commentary says of one line
    // Last, so that its workers are stopped before the chunks they may
    // still hold go away.
    std::unique_ptr<ChunkPool> pool_;
};

}  // namespace fenmar

#endif
