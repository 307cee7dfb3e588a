/*
 * Passes chunks through a ring of MostHeld slots to one thread per non-null sink, with all
 * counters under one mutex. `hand` stores at `handed_`; each lane copies the pointers from its own
 * `done_` up to `handed_`, writes them unlocked, then advances `done_`. The slowest lane decides
 * what `hand` and `takeWritten` may give back at `taken_`, so `taken_` <= `written()` <= `handed_`
 * holds throughout.
 */
#include "app/write_behind.h"

namespace fenmar {

bool WriteBehind::start() {
    for (std::size_t stream = 0; stream < StreamCount; ++stream) {
        if (sinks_[stream] == nullptr) continue;
        try {
            threads_.emplace_back([this, stream] { lane(stream); });
        } catch (...) {
            // No thread, or no memory for one: the loop writes, as without
            // any lane.
            stop();
            return false;
        }
    }
    return true;
}

std::uint64_t WriteBehind::written() const {
    std::uint64_t all = handed_;
    for (std::size_t stream = 0; stream < StreamCount; ++stream) {
        // With `handed_` 7 and lanes at 5 and 6 this gives 5; with no sinks, `handed_` itself.
        if (sinks_[stream] != nullptr && done_[stream] < all) all = done_[stream];
    }
    return all;
}

void WriteBehind::wake(std::uint64_t backlog) {
    for (std::size_t stream = 0; stream < StreamCount; ++stream) {
        if (idle_[stream] && handed_ - done_[stream] >= backlog) arrived_[stream].notifyOne();
    }
}

void WriteBehind::rethrow() {
    if (!error_) return;
    std::exception_ptr thrown = error_;
    // Cleared first, so one failure is thrown once; `broken_` stays set.
    error_ = nullptr;
    std::rethrow_exception(thrown);
}

Chunk* WriteBehind::hand(Chunk& chunk) {
    MutexLock lock(mutex_);
    rethrow();
    Chunk* free = nullptr;
    if (handed_ - taken_ == MostHeld) {
        waiting_ = true;
        while (written() == taken_) {
            // A lane may sleep on a single chunk, fewer than WakeAt; without this both sides would
            // wait forever.
            wake(1);
            written_.wait(mutex_);
        }
        waiting_ = false;
        free = held_[taken_++ % MostHeld];
    }
    held_[handed_++ % MostHeld] = &chunk;
    wake(WakeAt);
    return free;
}

Chunk* WriteBehind::takeWritten(bool wait) {
    MutexLock lock(mutex_);
    // Holding nothing must return here, as no lane would ever end the wait below.
    if (taken_ == handed_ || (!wait && written() == taken_)) return nullptr;
    if (written() == taken_) {
        waiting_ = true;
        while (written() == taken_) {
            wake(1);
            written_.wait(mutex_);
        }
        waiting_ = false;
    }
    return held_[taken_++ % MostHeld];
}

void WriteBehind::settle() {
    MutexLock lock(mutex_);
    waiting_ = true;
    while (written() < handed_) {
        wake(1);
        written_.wait(mutex_);
    }
    waiting_ = false;
    rethrow();
}

void WriteBehind::stop() noexcept {
    if (threads_.empty()) return;
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    for (Condition& arrived : arrived_) arrived.notifyAll();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    MutexLock lock(mutex_);
    error_ = nullptr;
}

void WriteBehind::lane(std::size_t stream) {
    // This lane's stream only.
    Sinks only{};
    only[stream] = sinks_[stream];
    std::array<Chunk*, MostHeld> batch;
    mutex_.lock();
    for (;;) {
        while (!stopping_ && done_[stream] == handed_) {
            idle_[stream] = true;
            arrived_[stream].wait(mutex_);
            idle_[stream] = false;
        }
        if (done_[stream] == handed_) break;  // stopping, and all written
        // Every chunk waiting, at once.
        std::uint64_t from = done_[stream];
        std::uint64_t to = handed_;
        // At most MostHeld, since `taken_` cannot pass this lane's `done_`. From 6 to 9 reads
        // slots 2, 3, 0.
        for (std::uint64_t number = from; number < to; ++number) batch[number - from] = held_[number % MostHeld];
        bool broken = broken_;
        // The slots cannot be given back meanwhile, because `done_` has not moved yet.
        mutex_.unlock();
        std::exception_ptr thrown;
        if (!broken) {
            try {
                for (std::uint64_t i = 0; i < to - from; ++i) deliver(batch[i]->outputs(), only);
            } catch (...) {
                thrown = std::current_exception();
            }
        }
        mutex_.lock();
        if (thrown) {
            broken_ = true;
            if (!error_) error_ = thrown;
        }
        // Advanced even when nothing was written, or the loop would wait forever after a failure.
        done_[stream] = to;
        if (waiting_) written_.notifyOne();
    }
    mutex_.unlock();
}

}  // namespace fenmar
