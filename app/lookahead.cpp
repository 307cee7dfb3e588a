#include "app/lookahead.h"

#include <algorithm>
#include <system_error>

namespace fenmar {

namespace {
// Workers take this many queued lookups at a time at most, so that they
// meet at the mutex seldom, yet share the work out evenly.
constexpr std::size_t LargestChunk = 16;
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
    return std::clamp(2 * cores, 16u, 64u);
}

unsigned LookupPool::start(unsigned threads) {
    // Of what was queued before, only the last ring's worth can still be
    // waiting: the workers begin there.
    claimed_ = submitted_ > queue_.size() ? submitted_ - queue_.size() : 0;
    for (unsigned i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
            workers_.fetch_add(1, std::memory_order_relaxed);
        } catch (const std::system_error&) {
            break;
        }
    }
    return static_cast<unsigned>(threads_.size());
}

void LookupPool::submit(PendingLookup& lookup) {
    queue_[submitted_ % queue_.size()].store(&lookup, std::memory_order_relaxed);
    ++submitted_;
}

void LookupPool::publish() {
    if (threads_.empty()) return;
    bool wake;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        published_ = submitted_;
        wake = idle_ > 0 && published_ > claimed_;
    }
    if (wake) workArrived_.notify_all();
}

void LookupPool::lookUp(PendingLookup& lookup) {
    lookup.result = platform_.findFirstFile(lookup.fullPath);
    lookup.finish();
}

void LookupPool::await(PendingLookup& lookup) {
    if (lookup.done()) return;
    if (lookup.claim()) {
        lookUp(lookup);
        return;
    }
    std::unique_lock<std::mutex> hold(mutex_);
    awaiting_ = true;
    lookupDone_.wait(hold, [&lookup] { return lookup.done(); });
    awaiting_ = false;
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
        for (std::size_t i = first; i < first + take; ++i) {
            PendingLookup* lookup = queue_[i % queue_.size()].load(std::memory_order_relaxed);
            // The loop may have made it itself meanwhile, or moved on.
            if (lookup->claim()) lookUp(*lookup);
        }
        hold.lock();
        if (awaiting_) lookupDone_.notify_one();
    }
}

}  // namespace fenmar
