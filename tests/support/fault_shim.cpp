// Faults of the system that no real disk makes on demand, for the process
// tests: a library preloaded into the program (LD_PRELOAD) that takes the
// place of a few system calls. FENMAR_TEST_FAULTS, read once, lists what it
// does, separated by commas:
//
//   dirsync-eio   fsync and fdatasync of a directory, and syncfs, fail with
//                 EIO without asking the kernel, as on a disk that reports
//                 an I/O error; every other sync goes through
//   slow-list=MS  every read of a file opened by the name "fenmar.cfg"
//                 first waits MS milliseconds, so that a test can change
//                 the list while the program is still reading it
//   slow-stat=US  every stat and fstatat first waits US microseconds, as
//                 on a network share, so that a test can change the
//                 watched directories while the program looks files up
//
// Linux only. Everything else goes straight to the kernel.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

struct Faults {
    bool directorySyncFails = false;
    long slowListMilliseconds = 0;
    long slowStatMicroseconds = 0;
};

const Faults& faults() {
    static const Faults parsed = [] {
        Faults result;
        const char* text = std::getenv("FENMAR_TEST_FAULTS");
        if (text == nullptr) return result;
        if (std::strstr(text, "dirsync-eio") != nullptr) result.directorySyncFails = true;
        if (const char* slow = std::strstr(text, "slow-list=")) result.slowListMilliseconds = std::atol(slow + 10);
        if (const char* slow = std::strstr(text, "slow-stat=")) result.slowStatMicroseconds = std::atol(slow + 10);
        return result;
    }();
    return parsed;
}

// The descriptors opened by the name "fenmar.cfg".
constexpr int TrackedDescriptors = 4096;
std::atomic<bool> listDescriptor[TrackedDescriptors];

bool namesTheList(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : path, "fenmar.cfg") == 0;
}

int opened(int fd, const char* path) {
    if (fd >= 0 && fd < TrackedDescriptors) listDescriptor[fd] = namesTheList(path);
    return fd;
}

bool isDirectory(int fd) {
    struct stat info;
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

int failWithEio() {
    errno = EIO;
    return -1;
}

mode_t modeArgument(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(arguments, int))
                                                                      : 0;
}

int statAt(int directory, const char* path, struct stat* info, int flags) {
    long wait = faults().slowStatMicroseconds;
    if (wait > 0) {
        struct timespec pause = {wait / 1000000, (wait % 1000000) * 1000};
        ::nanosleep(&pause, nullptr);
    }
    return static_cast<int>(::syscall(SYS_newfstatat, directory, path, info, flags));
}

int openAt(int directory, const char* path, int flags, mode_t mode) {
    return opened(static_cast<int>(::syscall(SYS_openat, directory, path, flags, mode)), path);
}

}  // namespace

extern "C" {

int fsync(int fd) {
    if (faults().directorySyncFails && isDirectory(fd)) return failWithEio();
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

int fdatasync(int fd) {
    if (faults().directorySyncFails && isDirectory(fd)) return failWithEio();
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

int syncfs(int fd) {
    if (faults().directorySyncFails) return failWithEio();
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openAt(AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openAt(AT_FDCWD, path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openAt(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    mode_t mode = modeArgument(flags, arguments);
    va_end(arguments);
    return openAt(directory, path, flags, mode);
}

int __open_2(const char* path, int flags) { return openAt(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) { return openAt(AT_FDCWD, path, flags, 0); }
int __openat_2(int directory, const char* path, int flags) { return openAt(directory, path, flags, 0); }
int __openat64_2(int directory, const char* path, int flags) { return openAt(directory, path, flags, 0); }

ssize_t read(int fd, void* buffer, size_t size) {
    long wait = faults().slowListMilliseconds;
    if (wait > 0 && fd >= 0 && fd < TrackedDescriptors && listDescriptor[fd]) {
        struct timespec pause = {wait / 1000, (wait % 1000) * 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return static_cast<ssize_t>(::syscall(SYS_read, fd, buffer, size));
}

int stat(const char* path, struct stat* info) { return statAt(AT_FDCWD, path, info, 0); }
int stat64(const char* path, struct stat64* info) {
    return statAt(AT_FDCWD, path, reinterpret_cast<struct stat*>(info), 0);
}
int fstatat(int directory, const char* path, struct stat* info, int flags) {
    return statAt(directory, path, info, flags);
}
int fstatat64(int directory, const char* path, struct stat64* info, int flags) {
    return statAt(directory, path, reinterpret_cast<struct stat*>(info), flags);
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t) { return read(fd, buffer, size); }

}  // extern "C"
