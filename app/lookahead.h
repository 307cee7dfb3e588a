// File lookups made ahead of the line loop, on worker threads.
//
// The loop reads and classifies lines a window ahead of the line it writes
// and hands the lookups of the file entries in that window to a small pool
// of workers. It still consumes the results strictly in list order and
// writes every output itself, so the console, the new list and the report
// are byte for byte those of a serial run. Each lookup is made exactly
// once, by a worker or by the loop itself, whichever claims it first: with
// no worker at all the run is simply serial.
#ifndef FENMAR_APP_LOOKAHEAD_H
#define FENMAR_APP_LOOKAHEAD_H

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/entry_batch.h"
#include "check/name_template.h"
#include "platform/platform.h"

namespace fenmar {

// How far lookups may run ahead of the line loop.
enum class Lookahead {
    Automatic,  // workers once the list holds more than a handful of entries
    Serial,     // every lookup made by the loop itself, as it reaches the entry
    Always,     // workers from the first entry on (for tests)
};

// What a run uses: a build may force the workers on even for short lists,
// so that its tests run them.
#ifdef FENMAR_FORCE_LOOKAHEAD
constexpr Lookahead DefaultLookahead = Lookahead::Always;
#else
constexpr Lookahead DefaultLookahead = Lookahead::Automatic;
#endif

// A list with fewer file entries than this in its first window is looked
// up without threads: starting them would cost more than they save.
constexpr std::size_t LookaheadThreshold = 64;
// How many lines the loop reads ahead before the workers run: enough to
// see whether the list is short, and to gather the wildcard entries of a
// directory for one scan of it.
constexpr std::size_t FirstWindow = 256;
// How many lines the loop reads ahead at most.
constexpr std::size_t LookaheadWindow = 1024;
// The most wildcard lookups that one scan of a directory serves.
constexpr std::size_t LargestGroup = 256;

// One lookup of a file entry: the full path to search for and, once it has
// been made, what it found.
class PendingLookup {
public:
    // Makes ready for a new lookup of `fullPath` (set by the caller first).
    void reset() {
        error = nullptr;
        state_.store(Queued, std::memory_order_release);
    }
    // Takes the lookup over; false when someone else already has.
    bool claim() {
        int expected = Queued;
        return state_.compare_exchange_strong(expected, Claimed, std::memory_order_acq_rel);
    }
    void finish() { state_.store(Done, std::memory_order_release); }
    bool done() const { return state_.load(std::memory_order_acquire) == Done; }
    bool queued() const { return state_.load(std::memory_order_acquire) == Queued; }

    std::string fullPath;
    // Where the prefix of fullPath is open for lookups under it (see
    // Platform::findFirstFileUnder), or null; the name starts at nameStart.
    const SearchDirectory* directory = nullptr;
    std::size_t nameStart = 0;
    // A path whose last component holds wildcards may lead a group of
    // others in the same directory, made together with one scan of it:
    // whoever claims the leader claims the members it can along the chain.
    bool grouped = false;
    WildcardSearch wildcard;  // its fullPath and patternStart, when grouped
    std::atomic<PendingLookup*> nextInGroup{nullptr};
    // Or a whole batch of lines, run at once (the path is then unused).
    EntryBatch* batch = nullptr;
    std::uint64_t serial = 0;  // which use of this lookup (the loop's thread only)
    LookupResult result;
    // An exception thrown while it was made, thrown again by await().
    std::exception_ptr error;

private:
    enum : int { Queued, Claimed, Done };
    std::atomic<int> state_{Done};
};

class LookupPool {
public:
    // Room for `capacity` lookups handed on and not yet awaited.
    LookupPool(Platform& platform, std::size_t capacity);
    ~LookupPool();
    LookupPool(const LookupPool&) = delete;
    LookupPool& operator=(const LookupPool&) = delete;

    // Starts up to `threads` workers and answers how many started; a
    // thread that cannot be started leaves the pool with fewer, possibly
    // none.
    unsigned start(unsigned threads);
    bool running() const { return !threads_.empty(); }

    // Queues `lookup` (its path set and reset() called); the workers see it
    // at the next publish(). From the loop's thread only.
    void submit(PendingLookup& lookup);
    // Lets the workers at what has been queued, waking as many sleeping
    // ones as there are chunks of it; or, `lazily`, only as many as it
    // holds lookups beyond one for each worker awake (for batches, each of
    // which keeps a worker busy for a while: the window is deep enough to
    // wait until one is free, and waking a worker costs the loop dearly).
    void publish(bool lazily = false);
    // Returns once `lookup` has been made, making it here when no worker
    // has claimed it yet; throws what making it threw.
    void await(PendingLookup& lookup);

    // Whether the lookups made so far waited for storage: unknown until
    // enough of them have been made.
    enum class Storage { Unknown, Fast, Slow };
    Storage storage() const;

    // How many workers to begin with: one per core beside the loop's own,
    // which must not be crowded out while lookups cost little.
    static unsigned suitableThreads();
    // Adds workers, up to MostWorkers, while lookups are slow (a network
    // share: the workers mostly wait there, and more of them in flight hide
    // the round trips). The loop calls it now and then.
    void adapt();
    static constexpr unsigned MostWorkers = 64;

private:
    void work();
    // Makes `lookup` and answers how many lookups of files that was.
    std::size_t lookUp(PendingLookup& lookup);

    Platform& platform_;
    std::vector<std::atomic<PendingLookup*>> queue_;  // a ring
    std::size_t submitted_ = 0;  // queued so far (the loop's thread only)

    std::mutex mutex_;
    std::condition_variable workArrived_;
    std::condition_variable lookupDone_;
    std::size_t published_ = 0;  // queued and let at (under mutex_)
    std::size_t claimed_ = 0;    // taken by workers (under mutex_)
    unsigned idle_ = 0;          // workers waiting for work (under mutex_)
    bool awaiting_ = false;      // the loop waits for a lookup (under mutex_)
    bool stopping_ = false;      // (under mutex_)
    std::atomic<unsigned> workers_{0};  // how many have started
    // The chunks of lookups the workers made, and how many of them were
    // slow: storage that makes lookups wait makes nearly all of them slow,
    // a worker that merely lost its processor for a while only a few.
    std::atomic<std::uint64_t> chunksMade_{0};
    std::atomic<std::uint64_t> slowChunks_{0};
    bool growing_ = true;  // the loop's thread only
    std::vector<std::thread> threads_;   // the loop's thread only
};

}  // namespace fenmar

#endif
