#include "app/lookahead.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

namespace fenmar {

namespace {
// Workers take this many queued lookups at a time at most, so that they
// meet at the mutex seldom, yet share the work out evenly.
constexpr std::size_t LargestChunk = 16;
// Lookups slower than this on average are waiting for storage.
constexpr std::uint64_t SlowLookupNanoseconds = 100000;
}  // namespace

LookupPool::LookupPool(Platform& platform, std::size_t capacity) : platform_(platform), queue_(capacity) {}

LookupPool::~LookupPool() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    workArrived_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

unsigned LookupPool::suitableThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, MostWorkers);
}

LookupPool::Storage LookupPool::storage() const {
    std::uint64_t chunks = chunksMade_.load(std::memory_order_relaxed);
    if (chunks < 16) return Storage::Unknown;  // too few to tell
    // A lookup in the cache takes a few microseconds; one that waits for
    // storage takes far longer, and its worker uses no processor meanwhile.
    return 4 * slowChunks_.load(std::memory_order_relaxed) < 3 * chunks ? Storage::Fast : Storage::Slow;
}

void LookupPool::adapt() {
    if (!growing_ || threads_.empty()) return;
    Storage now = storage();
    if (now == Storage::Unknown) return;
    if (now == Storage::Fast) {
        growing_ = false;
        return;
    }
    unsigned workers = static_cast<unsigned>(threads_.size());
    if (workers >= MostWorkers || start(std::min(workers, MostWorkers - workers)) == 0) growing_ = false;
}

unsigned LookupPool::start(unsigned threads) {
    if (threads_.empty()) {
        // Of what was queued before, only the last ring's worth can still
        // be waiting: the workers begin there.
        claimed_ = submitted_ > queue_.size() ? submitted_ - queue_.size() : 0;
    }
    std::size_t before = threads_.size();
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
            workers_.fetch_add(1, std::memory_order_relaxed);
        } catch (const std::system_error&) {
            break;
        }
    }
    return static_cast<unsigned>(threads_.size() - before);
}

void LookupPool::submit(PendingLookup& lookup) {
    queue_[submitted_ % queue_.size()].store(&lookup, std::memory_order_relaxed);
    ++submitted_;
}

void LookupPool::publish(bool lazily) {
    if (threads_.empty()) return;
    std::size_t wake;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        published_ = submitted_;
        std::size_t waiting = published_ - claimed_;
        if (lazily) {
            std::size_t awake = workers_.load(std::memory_order_relaxed) - idle_;
            wake = std::min<std::size_t>(idle_, waiting > awake ? waiting - awake : 0);
        } else {
            // As many idle workers as there are chunks of work for.
            wake = std::min<std::size_t>(idle_, (waiting + LargestChunk - 1) / LargestChunk);
        }
    }
    for (std::size_t i = 0; i < wake; ++i) workArrived_.notify_one();
}

std::size_t LookupPool::lookUp(PendingLookup& lookup) {
    if (EntryBatch* batch = lookup.batch) {
        batch->run(platform_);  // it keeps what goes wrong for the loop
        // Once finished, the batch is the loop's again, to reuse.
        std::size_t made = batch->entries();
        lookup.finish();
        return made;
    }
    if (!lookup.grouped) {
        try {
            lookup.result = lookup.directory != nullptr
                                ? platform_.findFirstFileUnder(*lookup.directory, lookup.fullPath, lookup.nameStart)
                                : platform_.findFirstFile(lookup.fullPath);
        } catch (...) {
            lookup.error = std::current_exception();
        }
        lookup.finish();
        return 1;
    }
    // The members that follow along the chain, as long as they can be
    // claimed: one claimed by someone else may be made and gone by now,
    // and the chain is not followed past it. Those claimed here cannot go:
    // the loop consumes them in list order, after this one.
    PendingLookup* members[LargestGroup];
    WildcardSearch* searches[LargestGroup];
    std::size_t count = 0;
    members[count] = &lookup;
    searches[count++] = &lookup.wildcard;
    for (PendingLookup* next = lookup.nextInGroup.load(std::memory_order_acquire);
         next != nullptr && count < LargestGroup && next->claim();
         next = next->nextInGroup.load(std::memory_order_acquire)) {
        members[count] = next;
        searches[count++] = &next->wildcard;
    }
    std::exception_ptr error;
    try {
        platform_.findWildcards(searches, count);
    } catch (...) {
        error = std::current_exception();
    }
    for (std::size_t i = 0; i < count; ++i) {
        members[i]->result = std::move(members[i]->wildcard.result);
        members[i]->error = error;
        members[i]->finish();
    }
    return count;
}

void LookupPool::await(PendingLookup& lookup) {
    if (!lookup.done()) {
        if (lookup.claim()) {
            lookUp(lookup);
        } else {
            std::unique_lock<std::mutex> hold(mutex_);
            awaiting_ = true;
            lookupDone_.wait(hold, [&lookup] { return lookup.done(); });
            awaiting_ = false;
        }
    }
    // What went wrong where the lookup was made (memory that ran out, say)
    // goes on here, on the loop's thread, as in a serial run.
    if (lookup.error) std::rethrow_exception(std::exchange(lookup.error, nullptr));
}

void LookupPool::work() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        while (!stopping_ && claimed_ == published_) {
            ++idle_;
            workArrived_.wait(hold);
            --idle_;
        }
        if (stopping_) return;
        std::size_t waiting = published_ - claimed_;
        std::size_t share = waiting / std::max(1u, workers_.load(std::memory_order_relaxed));
        std::size_t take = std::min({waiting, std::max<std::size_t>(1, share), LargestChunk});
        std::size_t first = claimed_;
        claimed_ += take;
        hold.unlock();
        auto began = std::chrono::steady_clock::now();
        std::uint64_t made = 0;
        for (std::size_t i = first; i < first + take; ++i) {
            PendingLookup* lookup = queue_[i % queue_.size()].load(std::memory_order_relaxed);
            // The loop may have made it itself meanwhile, or moved on.
            if (lookup->claim()) made += lookUp(*lookup);
        }
        if (made > 0) {
            auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began);
            chunksMade_.fetch_add(1, std::memory_order_relaxed);
            if (static_cast<std::uint64_t>(spent.count()) > made * SlowLookupNanoseconds) {
                slowChunks_.fetch_add(1, std::memory_order_relaxed);
            }
        }
        hold.lock();
        if (awaiting_) lookupDone_.notify_one();
    }
}

}  // namespace fenmar
