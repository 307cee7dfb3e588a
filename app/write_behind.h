// Chunks copied out to the run's outputs behind the line loop's back.
//
// Copying a chunk out is mostly the system's work of taking its bytes into
// the files and the console: at a million entries, more than half of what
// the loop's thread does. With write-behind, the loop hands each chunk, in
// list order and once it stands (run, confirmed), to one lane per stream
// that goes somewhere, a thread of its own that hands that stream's bytes
// of the chunk to its sink (app/outputs.h), with its flushes, straight from
// the chunk; the loop reads on meanwhile. A chunk goes back to the loop for
// other lines once every lane has written it. So each stream gets its bytes
// in list order, as from a loop that writes them itself, and the streams,
// which go to different places, are written side by side.
//
// At most MostHeld chunks are in the lanes' hands: handing on one more
// first waits for the oldest to be written. A lane sleeps while it has
// nothing to write and is woken once WakeAt chunks wait for it, or the loop
// waits for the lanes, so that it takes several at once while the loop is
// the slower side. Before the loop writes bytes of its own (`settle`), and
// before the run goes on after its lines (`stop`), every chunk handed on
// has been written. What a sink throws (memory running out) stops every
// lane's writing there and is thrown to the loop the next time it hands a
// chunk on or settles, as writing it itself would have thrown.
//
// The lanes are the only ones to touch the sinks between a hand-over and
// the next settle; the loop touches them only while the lanes are settled.
#ifndef FENMAR_APP_WRITE_BEHIND_H
#define FENMAR_APP_WRITE_BEHIND_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "app/chunk.h"
#include "app/outputs.h"
#include "platform/mutex.h"

namespace fenmar {

class WriteBehind {
public:
    static constexpr std::size_t MostHeld = 4;
    static constexpr std::size_t WakeAt = 2;

    explicit WriteBehind(const Sinks& sinks) : sinks_(sinks) {}
    ~WriteBehind() { stop(); }
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Starts a lane for every stream that goes somewhere; false, with none
    // running, when one cannot be started (or memory for it).
    bool start();

    // Hands `chunk` on to the lanes. With MostHeld in their hands, waits
    // for the oldest to be written first and answers it, free for other
    // lines; null otherwise. What a lane threw is thrown here.
    Chunk* hand(Chunk& chunk) EXCLUDES(mutex_);
    // The oldest chunk in the lanes' hands, once every lane has written
    // it (`wait`: waits for that); null when they hold none, or without
    // `wait` none written.
    Chunk* takeWritten(bool wait) EXCLUDES(mutex_);
    // Returns once every chunk handed on has been written. What a lane
    // threw is thrown here.
    void settle() EXCLUDES(mutex_);
    // Lets the lanes write every chunk handed on, then ends them; what one
    // threw is dropped (the loop is on its way out).
    void stop() noexcept EXCLUDES(mutex_);

private:
    void lane(std::size_t stream) EXCLUDES(mutex_);
    // How many chunks every lane has written.
    std::uint64_t written() const REQUIRES(mutex_);
    // Wakes the idle lanes that have at least `backlog` chunks to write.
    void wake(std::uint64_t backlog) REQUIRES(mutex_);
    void rethrow() REQUIRES(mutex_);

    const Sinks sinks_;
    Mutex mutex_;
    // The chunks in the lanes' hands, numbered as handed on: from `taken_`
    // (the next to give back) to `handed_`; lane `s` has written those
    // before `done_[s]`.
    std::array<Chunk*, MostHeld> held_ GUARDED_BY(mutex_){};
    std::uint64_t handed_ GUARDED_BY(mutex_) = 0;
    std::uint64_t taken_ GUARDED_BY(mutex_) = 0;
    std::array<std::uint64_t, StreamCount> done_ GUARDED_BY(mutex_){};
    std::array<bool, StreamCount> idle_ GUARDED_BY(mutex_){};
    std::array<Condition, StreamCount> arrived_;
    Condition written_;
    bool waiting_ GUARDED_BY(mutex_) = false;   // the loop waits for `written_`
    bool stopping_ GUARDED_BY(mutex_) = false;
    bool broken_ GUARDED_BY(mutex_) = false;    // a sink threw: nothing more is written
    std::exception_ptr error_ GUARDED_BY(mutex_);
    std::vector<std::thread> threads_;  // the loop's thread only
};

}  // namespace fenmar

#endif
