// Workers that run chunks of the watch list ahead of the line loop.
//
// The loop hands each chunk on as soon as it is filled and takes the
// chunks back strictly in the order it handed them on. One that no worker
// has begun by the time the loop wants it, the loop runs itself. So every
// chunk runs exactly once, and with no worker at all (none could be
// started, or they were stopped) the run is simply serial.
//
// Which chunks a free worker takes depends on the storage. While lookups
// cost little, it takes the oldest chunks that nobody has begun,
// consecutive ones of about a group's worth of lines together (many short
// chunks cost it one hand-over). While they wait for storage (`eager`, as
// the latest chunk handed on says), it spreads out over the directories:
// it takes one chunk, the first of those nobody has begun whose stretch of
// the list (one prefix, so one directory: Chunk::stretch) has the fewest
// chunks running, since many servers take the lookups of new or missing
// names within one directory one at a time, and workers piled onto one
// directory would wait for each other. The stretches are numbers that
// only grow along the list, so the chunks of one lie together in the
// queue and one pass over it counts what runs of each.
//
// One mutex guards the queue and the state of every chunk in it; idle
// workers wait on one condition, the loop on another. While lookups cost
// little, a busy worker takes the next group as soon as it is done, so an
// idle one is woken only for the groups waiting beyond one for each busy
// worker; while they wait for storage, for every group that waits. And one
// is woken when the loop is about to run a chunk itself while others wait
// behind it.
#ifndef FENMAR_APP_CHUNK_POOL_H
#define FENMAR_APP_CHUNK_POOL_H

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/chunk.h"
#include "platform/mutex.h"

namespace fenmar {

class ChunkPool {
public:
    explicit ChunkPool(const ChunkContext& context) : context_(context) {}
    ~ChunkPool() { stop(); }
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    // Starts up to `count` more workers and answers how many run now; a
    // thread that cannot be started (or memory for it) leaves fewer.
    unsigned start(unsigned count);
    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
    // Lets each worker finish the chunk it is running, then ends them all;
    // the chunks that none has begun stay queued, for the loop to run.
    void stop();

    // Queues `chunk`, for the first worker that is free, which takes about
    // `groupLines` lines of waiting chunks at once. `eager`: lookups wait
    // for storage, and every one in flight counts: wake an idle worker for
    // every group that waits, and spread the workers over the stretches.
    // Memory running out for the queue throws, with the chunk not queued.
    void submit(Chunk& chunk, std::size_t groupLines, bool eager);
    // Returns once `chunk`, the oldest queued and not yet taken back, has
    // run: here, unless a worker has begun it.
    void await(Chunk& chunk);
    // How many chunks are queued and not taken back.
    std::size_t pending() EXCLUDES(mutex_);

private:
    enum class State { Queued, Running, Done };
    struct Slot {
        Chunk* chunk = nullptr;
        State state = State::Queued;
        std::uint64_t stretch = 0;  // the chunk's
    };

    void work();
    // Marks chunk `number`, one not begun, begun.
    Chunk* begin(std::uint64_t number) REQUIRES(mutex_);
    // The chunk to spread to: the first not begun of the stretch with the
    // fewest running, among those with one not begun.
    std::uint64_t spreadChoice() REQUIRES(mutex_);
    Slot& slot(std::uint64_t number) REQUIRES(mutex_) { return ring_[number % ring_.size()]; }

    const ChunkContext& context_;
    Mutex mutex_;
    Condition workArrived_;
    Condition chunkDone_;
    // The queue, a ring of slots numbered as they were handed on: from
    // `oldest_` (the next to take back) to `next_` (the next to hand on);
    // those before `firstUnbegun_` are running or done; from it on,
    // `unbegun_` chunks with `unbegunLines_` lines are not begun (the
    // others between them taken by workers spread over the stretches).
    std::vector<Slot> ring_ GUARDED_BY(mutex_);
    std::uint64_t oldest_ GUARDED_BY(mutex_) = 0;
    std::uint64_t next_ GUARDED_BY(mutex_) = 0;
    std::uint64_t firstUnbegun_ GUARDED_BY(mutex_) = 0;
    std::size_t unbegun_ GUARDED_BY(mutex_) = 0;
    std::size_t unbegunLines_ GUARDED_BY(mutex_) = 0;
    std::size_t groupLines_ GUARDED_BY(mutex_) = 1;
    unsigned idle_ GUARDED_BY(mutex_) = 0;
    bool awaiting_ GUARDED_BY(mutex_) = false;
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool spread_ GUARDED_BY(mutex_) = false;  // the workers spread over the stretches
    std::vector<std::thread> threads_;  // the loop's thread only
};

}  // namespace fenmar

#endif
