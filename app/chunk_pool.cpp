#include "app/chunk_pool.h"

#include "app/pacing.h"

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

void ChunkPool::submit(Chunk& chunk, std::size_t groupLines, bool eager) {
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
        queued.stretch = chunk.stretch();
        ++unbegun_;
        unbegunLines_ += chunk.lines();
        groupLines_ = groupLines > 0 ? groupLines : 1;
        spread_ = eager;
        std::size_t groups = unbegunLines_ / groupLines_;
        std::size_t busy = threads_.size() - idle_;
        wake = idle_ > 0 && (eager ? groups > 0 : groups > busy);
    }
    if (wake) workArrived_.notifyOne();
}

Chunk* ChunkPool::begin(std::uint64_t number) {
    Slot& taken = slot(number);
    taken.state = State::Running;
    --unbegun_;
    unbegunLines_ -= taken.chunk->lines();
    if (number == firstUnbegun_) {
        do {
            ++firstUnbegun_;
        } while (firstUnbegun_ < next_ && slot(firstUnbegun_).state != State::Queued);
    }
    return taken.chunk;
}

std::uint64_t ChunkPool::spreadChoice() {
    // One pass from the oldest: a stretch's chunks lie together, and the
    // first of them with one not begun and none running wins at once.
    std::uint64_t best = firstUnbegun_;
    std::size_t bestRunning = static_cast<std::size_t>(-1);
    std::uint64_t number = oldest_;
    while (number < next_) {
        const std::uint64_t stretch = slot(number).stretch;
        std::size_t running = 0;
        std::uint64_t unbegun = next_;
        for (; number < next_ && slot(number).stretch == stretch; ++number) {
            State state = slot(number).state;
            if (state == State::Running) ++running;
            if (state == State::Queued && unbegun == next_) unbegun = number;
        }
        if (unbegun == next_ || running >= bestRunning) continue;
        best = unbegun;
        bestRunning = running;
        if (running == 0) break;
    }
    return best;
}

void ChunkPool::await(Chunk& chunk) {
    mutex_.lock();
    std::uint64_t number = oldest_;
    if (slot(number).state == State::Queued) {
        // No worker has begun it: the loop runs it, ahead of the others
        // only while there are workers; an idle one takes those behind it.
        begin(number);
        bool wake = unbegun_ > 0 && idle_ > 0;
        mutex_.unlock();
        if (wake) workArrived_.notifyOne();
        chunk.run(context_, !threads_.empty());
        mutex_.lock();
        slot(number).state = State::Done;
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
    // The chunks taken at once: consecutive, each of a line or more.
    Chunk* group[Pacing::MostChunkLines];
    mutex_.lock();
    for (;;) {
        while (!stopping_ && unbegun_ == 0) {
            ++idle_;
            workArrived_.wait(mutex_);
            --idle_;
        }
        if (stopping_) break;
        std::uint64_t first = spread_ ? spreadChoice() : firstUnbegun_;
        std::size_t count = 0;
        std::size_t lines = 0;
        // Spread, one chunk; otherwise the unbegun ones from the oldest on,
        // up to one that is begun.
        do {
            group[count] = begin(first + count);
            lines += group[count++]->lines();
        } while (!spread_ && first + count < next_ && slot(first + count).state == State::Queued &&
                 lines < groupLines_ && count < Pacing::MostChunkLines);
        bool more = unbegun_ > 0 && idle_ > 0;
        mutex_.unlock();
        if (more) workArrived_.notifyOne();
        for (std::size_t i = 0; i < count; ++i) {
            group[i]->run(context_, true);
            MutexLock lock(mutex_);
            slot(first + i).state = State::Done;
            if (awaiting_ && first + i == oldest_) chunkDone_.notifyOne();
        }
        mutex_.lock();
    }
    mutex_.unlock();
}

}  // namespace fenmar
