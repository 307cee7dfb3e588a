// A mutex whose use clang can check at compile time (-Wthread-safety):
// data marked GUARDED_BY(mutex) may only be touched while the mutex is
// held, and functions marked REQUIRES(mutex) only called so. Other
// compilers see plain std::mutex and std::condition_variable.
#ifndef FENMAR_PLATFORM_MUTEX_H
#define FENMAR_PLATFORM_MUTEX_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#if defined(__clang__)
#define FENMAR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define FENMAR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) FENMAR_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY FENMAR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) FENMAR_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) FENMAR_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) FENMAR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) FENMAR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) FENMAR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) FENMAR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))

namespace fenmar {

// How often and how long this thread has waited for the process's other
// threads: for a Mutex that another held, or on a Condition. Read around
// lookups (FileSearch::threadUsage), it tells a lookup held up by another
// thread (one opening or reading a directory, or holding a lock while it
// lost its processor) from one that waited for storage. Only a lock that
// is taken already reads the clock.
struct HeldUp {
    std::uint64_t times = 0;
    std::chrono::nanoseconds time{0};
    void add(std::chrono::steady_clock::time_point since) {
        ++times;
        time += std::chrono::steady_clock::now() - since;
    }
};
inline thread_local HeldUp threadHeldUp;

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() {
        if (mutex_.try_lock()) return;
        auto began = std::chrono::steady_clock::now();
        mutex_.lock();
        threadHeldUp.add(began);
    }
    void unlock() RELEASE() { mutex_.unlock(); }

private:
    friend class Condition;
    std::mutex mutex_;
};

// Holds a Mutex for its scope.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

// A condition to wait for while a Mutex is held: the mutex is let go
// while waiting and held again when the wait returns, which it may do
// before the condition holds, so callers wait in a loop.
class Condition {
public:
    void wait(Mutex& mutex) REQUIRES(mutex) {
        // The mutex is held on the way in and out, as the caller holds it.
        std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
        auto began = std::chrono::steady_clock::now();
        condition_.wait(held);
        threadHeldUp.add(began);
        held.release();
    }
    // As wait, and returns by `deadline` at the latest.
    void waitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
        auto began = std::chrono::steady_clock::now();
        condition_.wait_until(held, deadline);
        threadHeldUp.add(began);
        held.release();
    }
    void notifyOne() { condition_.notify_one(); }
    void notifyAll() { condition_.notify_all(); }

private:
    std::condition_variable condition_;
};

}  // namespace fenmar

#endif
