// Syncing a long file to disk while it is still being written.
//
// Writing a file only hands its bytes to the system; the sync at the end
// then waits for all of them to reach the disk, and for a report of many
// megabytes that wait is a good part of the run. A BackgroundSync syncs
// the file on a thread of its own every few megabytes, so that most of it
// is on the disk by the time the writer syncs it for the last time and
// the final sync has little left to do.
#ifndef FENMAR_PLATFORM_BACKGROUND_SYNC_H
#define FENMAR_PLATFORM_BACKGROUND_SYNC_H

#include <condition_variable>
#include <cstddef>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace fenmar {

// `Sync` is the system's sync of the file (fdatasync(2) of a descriptor,
// say): it answers whether it worked.
template <typename Sync>
class BackgroundSync {
public:
    explicit BackgroundSync(Sync sync) : sync_(sync) {}
    ~BackgroundSync() { stop(); }
    BackgroundSync(const BackgroundSync&) = delete;
    BackgroundSync& operator=(const BackgroundSync&) = delete;

    // Counts `size` more bytes written and, every Step bytes, asks for a
    // sync. The thread starts with the first request; when it cannot be
    // started, the file is synced at the end only.
    void wrote(std::size_t size) {
        unsynced_ += size;
        if (unsynced_ < Step) return;
        unsynced_ = 0;
        if (!thread_.joinable() && !unavailable_) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                unavailable_ = true;
                return;
            }
        }
        std::lock_guard<std::mutex> hold(mutex_);
        requested_ = true;
        wake_.notify_one();
    }

    // Waits for a sync under way and stops the thread; answers false when
    // one of its syncs failed. The system reports a failed write to one
    // sync only, so that failure must not be lost: the file is then not
    // sound, whatever the last sync says.
    bool stop() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                stopping_ = true;
                wake_.notify_one();
            }
            thread_.join();
        }
        std::lock_guard<std::mutex> hold(mutex_);
        if (failed_) errno = error_;
        return !failed_;
    }

    static constexpr std::size_t Step = 4 << 20;

private:
    void run() {
        std::unique_lock<std::mutex> hold(mutex_);
        for (;;) {
            wake_.wait(hold, [this] { return requested_ || stopping_; });
            if (stopping_) return;  // the final sync follows anyway
            requested_ = false;
            hold.unlock();
            bool synced = sync_();
            int error = errno;
            hold.lock();
            if (!synced && !failed_) {
                failed_ = true;
                error_ = error;
            }
        }
    }

    Sync sync_;
    std::size_t unsynced_ = 0;  // the writer's thread only
    bool unavailable_ = false;  // the writer's thread only
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;  // under mutex_
    bool stopping_ = false;   // under mutex_
    bool failed_ = false;     // under mutex_
    int error_ = 0;           // under mutex_: errno of the first failed sync
};

}  // namespace fenmar

#endif
