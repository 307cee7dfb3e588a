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
//   slow-sync=MS  every fsync of a file that is no directory first waits
//                 MS milliseconds, so that a test can act while the
//                 program syncs its new files; with sync-signal=PATH (the
//                 last option, PATH to the end of the text), PATH is
//                 created as the first such sync begins
//   slow-unlink=MS  every unlink first waits MS milliseconds
//   flock-nfs     flock behaves as where it is emulated by locks on byte
//                 ranges: an exclusive lock on a descriptor that is not
//                 open for writing fails with EBADF
//   flock-enolck  every flock fails with ENOLCK (no lock records left)
//   dup-emfile    every fcntl that duplicates a descriptor fails with
//                 EMFILE
//
// Linux only. Everything else goes straight to the kernel.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/file.h>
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
    long slowSyncMilliseconds = 0;
    long slowUnlinkMilliseconds = 0;
    const char* syncSignal = nullptr;
    bool flockAsNfs = false;
    bool flockOutOfLocks = false;
    bool duplicatesFail = false;
};

const Faults& faults() {
    static const Faults parsed = [] {
        Faults result;
        const char* text = std::getenv("FENMAR_TEST_FAULTS");
        if (text == nullptr) return result;
        if (std::strstr(text, "dirsync-eio") != nullptr) result.directorySyncFails = true;
        if (const char* slow = std::strstr(text, "slow-list=")) result.slowListMilliseconds = std::atol(slow + 10);
        if (const char* slow = std::strstr(text, "slow-stat=")) result.slowStatMicroseconds = std::atol(slow + 10);
        if (const char* slow = std::strstr(text, "slow-sync=")) result.slowSyncMilliseconds = std::atol(slow + 10);
        if (const char* slow = std::strstr(text, "slow-unlink=")) result.slowUnlinkMilliseconds = std::atol(slow + 12);
        if (const char* signal = std::strstr(text, "sync-signal=")) result.syncSignal = signal + 12;
        if (std::strstr(text, "flock-nfs") != nullptr) result.flockAsNfs = true;
        if (std::strstr(text, "flock-enolck") != nullptr) result.flockOutOfLocks = true;
        if (std::strstr(text, "dup-emfile") != nullptr) result.duplicatesFail = true;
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

int failWith(int error) {
    errno = error;
    return -1;
}

int failWithEio() { return failWith(EIO); }

void pause(long milliseconds) {
    struct timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000};
    ::nanosleep(&wait, nullptr);
}

// A slowed sync of a file: the signal first, once.
void slowSync(int fd) {
    if (faults().slowSyncMilliseconds <= 0 || isDirectory(fd)) return;
    static std::atomic<bool> signalled{false};
    if (faults().syncSignal != nullptr && !signalled.exchange(true)) {
        int made = static_cast<int>(
            ::syscall(SYS_openat, AT_FDCWD, faults().syncSignal, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        if (made >= 0) ::syscall(SYS_close, made);
    }
    pause(faults().slowSyncMilliseconds);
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
    slowSync(fd);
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

int unlink(const char* path) {
    if (faults().slowUnlinkMilliseconds > 0) pause(faults().slowUnlinkMilliseconds);
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

int flock(int fd, int operation) {
    if (faults().flockOutOfLocks) return failWith(ENOLCK);
    if (faults().flockAsNfs && (operation & LOCK_EX) != 0) {
        int flags = static_cast<int>(::syscall(SYS_fcntl, fd, F_GETFL, 0));
        if (flags >= 0 && (flags & O_ACCMODE) == O_RDONLY) return failWith(EBADF);
    }
    return static_cast<int>(::syscall(SYS_flock, fd, operation));
}

int fcntl(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    long argument = va_arg(arguments, long);
    va_end(arguments);
    if (faults().duplicatesFail && (command == F_DUPFD || command == F_DUPFD_CLOEXEC)) return failWith(EMFILE);
    return static_cast<int>(::syscall(SYS_fcntl, fd, command, argument));
}

int fcntl64(int fd, int command, ...) {
    va_list arguments;
    va_start(arguments, command);
    long argument = va_arg(arguments, long);
    va_end(arguments);
    return fcntl(fd, command, argument);
}

ssize_t read(int fd, void* buffer, size_t size) {
    long wait = faults().slowListMilliseconds;
    if (wait > 0 && fd >= 0 && fd < TrackedDescriptors && listDescriptor[fd]) pause(wait);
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
