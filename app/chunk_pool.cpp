#include "app/chunk_pool.h"

#include <system_error>
#include <utility>

namespace fenmar {

unsigned ChunkPool::start(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        try {
            threads_.emplace_back([this] { work(); });
        } catch (...) {
            break;  // no thread, or no memory for one: the run goes on with those it has
        }
    }
    return workers();
}

void ChunkPool::stop() {
    if (threads_.empty()) return;
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    workArrived_.notifyAll();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    MutexLock lock(mutex_);
    stopping_ = false;
}

void ChunkPool::submit(Chunk& chunk) {
    bool wake = false;
    {
        MutexLock lock(mutex_);
        if (next_ - oldest_ == ring_.size()) {
            // Full: a ring twice as large, each slot at its number's place.
            std::vector<Slot> larger(ring_.empty() ? 16 : 2 * ring_.size());
            for (std::uint64_t number = oldest_; number < next_; ++number) {
                larger[number % larger.size()] = slot(number);
            }
            ring_ = std::move(larger);
        }
        Slot& queued = slot(next_++);
        queued.chunk = &chunk;
        queued.state = State::Queued;
        wake = idle_ > 0;
    }
    if (wake) workArrived_.notifyOne();
}

void ChunkPool::await(Chunk& chunk) {
    mutex_.lock();
    std::uint64_t number = oldest_;
    Slot* taken = &slot(number);
    if (taken->state == State::Queued) {
        // No worker has begun it: the loop runs it, ahead of the others
        // only while there are workers.
        taken->state = State::Running;
        if (firstUnbegun_ == number) ++firstUnbegun_;
        mutex_.unlock();
        chunk.run(context_, !threads_.empty());
        mutex_.lock();
        taken = &slot(number);
        taken->state = State::Done;
    }
    awaiting_ = true;
    while (slot(number).state != State::Done) chunkDone_.wait(mutex_);
    awaiting_ = false;
    ++oldest_;
    mutex_.unlock();
}

std::size_t ChunkPool::pending() {
    MutexLock lock(mutex_);
    return static_cast<std::size_t>(next_ - oldest_);
}

void ChunkPool::work() {
    mutex_.lock();
    for (;;) {
        while (!stopping_ && firstUnbegun_ == next_) {
            ++idle_;
            workArrived_.wait(mutex_);
            --idle_;
        }
        if (stopping_) break;
        std::uint64_t number = firstUnbegun_++;
        Slot& taken = slot(number);
        taken.state = State::Running;
        Chunk* chunk = taken.chunk;
        mutex_.unlock();
        chunk->run(context_, true);
        mutex_.lock();
        slot(number).state = State::Done;
        if (awaiting_ && number == oldest_) chunkDone_.notifyOne();
    }
    mutex_.unlock();
}

}  // namespace fenmar
