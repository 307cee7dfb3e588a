// A mutex whose use clang can check at compile time (-Wthread-safety):
// data marked GUARDED_BY(mutex) may only be touched while the mutex is
// held, and functions marked REQUIRES(mutex) only called so. Other
// compilers see plain std::mutex and std::condition_variable.
#ifndef FENMAR_PLATFORM_MUTEX_H
#define FENMAR_PLATFORM_MUTEX_H

#include <chrono>
#include <condition_variable>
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

class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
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
        condition_.wait(held);
        held.release();
    }
    // As wait, and returns by `deadline` at the latest.
    void waitUntil(Mutex& mutex, std::chrono::steady_clock::time_point deadline) REQUIRES(mutex) {
        std::unique_lock<std::mutex> held(mutex.mutex_, std::adopt_lock);
        condition_.wait_until(held, deadline);
        held.release();
    }
    void notifyOne() { condition_.notify_one(); }
    void notifyAll() { condition_.notify_all(); }

private:
    std::condition_variable condition_;
};

}  // namespace fenmar

#endif
