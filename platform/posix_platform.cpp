// The POSIX implementation of Platform.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#endif
#include <time.h>
#include <limits.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/background_sync.h"
#include "platform/civil_time.h"
#include "platform/directory_checks.h"
#include "platform/directory_scans.h"
#include "platform/file_time.h"
#include "platform/kept_directories.h"
#include "platform/mutex.h"
#include "platform/platform.h"
#include "platform/posix_write.h"
#include "platform/wildcard.h"

namespace fenmar {
namespace {

// The errno of the last call of this thread that answered failure, or
// NotRegularFile where a file of another kind stood at the name.
constexpr int NotRegularFile = -1;
thread_local int lastFailedWith = 0;

// Notes `error` as the reason of a failure and answers `result`.
template <typename Result>
Result failing(int error, Result result) {
    lastFailedWith = error;
    return result;
}

// Whether a call failed for lack of descriptors or memory (for a lock,
// of the kernel's lock records): a passing want, not a file system that
// cannot lock.
bool lackOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOLCK;
}

// The descriptors that the run's locks stand on. A lock taken on a file of
// the run stands on a duplicate of the file's descriptor, so that it stays
// when the file is closed: flock belongs to the open file, which lives as
// long as any descriptor of it. They are closed when the platform goes, at
// the end of the process in a run.
//
// Where flock is emulated by locks on byte ranges (NFS), an exclusive lock
// takes a descriptor open for writing, and one open only for reading fails
// with EBADF: the same file is then opened again for reading and writing
// (through the descriptor's own entry in /proc, so it is the very file) and
// locked through that, so that runs on such a directory still meet.
class HeldLocks {
public:
    HeldLocks() = default;
    HeldLocks(const HeldLocks&) = delete;
    HeldLocks& operator=(const HeldLocks&) = delete;
    ~HeldLocks() {
        for (int fd : fds_) ::close(fd);
    }

    // An exclusive lock on the open file of `fd`, without waiting.
    DirectoryLock lock(int fd) {
        int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) {
            return failing(errno, lackOfResources(errno) ? DirectoryLock::OutOfResources : DirectoryLock::Unavailable);
        }
        int error = flockNow(own);
        if (error == EBADF) {
            int writable = reopenForWriting(own, error);
            ::close(own);
            if (writable < 0) {
                return failing(error, lackOfResources(error) ? DirectoryLock::OutOfResources : DirectoryLock::Unavailable);
            }
            own = writable;
            error = flockNow(own);
        }
        DirectoryLock result = outcome(error);
        if (result != DirectoryLock::Taken) {
            ::close(own);
            return result;
        }
        try {
            fds_.push_back(own);
        } catch (...) {
            // Kept open without a place in the list: the lock must stay.
        }
        return DirectoryLock::Taken;
    }

    // flock on `fd` itself.
    static DirectoryLock take(int fd) { return outcome(flockNow(fd)); }

private:
    // 0 when the lock is taken, otherwise the error.
    static int flockNow(int fd) {
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        return locked == 0 ? 0 : errno;
    }

    static DirectoryLock outcome(int error) {
        if (error == 0) return DirectoryLock::Taken;
        lastFailedWith = error;
        if (error == EWOULDBLOCK || error == EAGAIN) return DirectoryLock::HeldElsewhere;
        return lackOfResources(error) ? DirectoryLock::OutOfResources : DirectoryLock::Unavailable;
    }

    // A new descriptor of the open file of `fd` for reading and writing,
    // or -1 with `error` set. Only a regular file is opened so.
    static int reopenForWriting(int fd, int& error) {
#ifdef __linux__
        struct stat before;
        if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
            error = EBADF;
            return -1;
        }
        std::string self = "/proc/self/fd/" + std::to_string(fd);
        int writable = ::open(self.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (writable < 0) {
            error = errno;
            return -1;
        }
        struct stat after;
        if (::fstat(writable, &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino) {
            ::close(writable);
            error = EBADF;
            return -1;
        }
        return writable;
#else
        static_cast<void>(fd);
        error = EBADF;
        return -1;
#endif
    }

    std::vector<int> fds_;
};

// A scratch file: a file without a name, gone with its descriptor.
class PosixScratchFile final : public ScratchFile {
public:
    explicit PosixScratchFile(int fd) : fd_(fd) {}
    ~PosixScratchFile() override { ::close(fd_); }
    bool write(const char* data, std::size_t size) override {
        errno = 0;
        if (writeFully(fd_, data, size)) return true;
        // A write that takes no byte sets no errno: the device is full.
        return failing(errno != 0 ? errno : ENOSPC, false);
    }
    long readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
            if (got >= 0) return static_cast<long>(got);
            if (errno != EINTR) return failing(errno, -1L);
        }
    }

private:
    int fd_;
};

FileIdentity identityOf(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

class PosixInputFile final : public InputFile {
public:
    PosixInputFile(int fd, HeldLocks& locks) : fd_(fd), locks_(locks) {}
    ~PosixInputFile() override { ::close(fd_); }
    long read(char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0) return static_cast<long>(got);
            if (errno != EINTR) return failing(errno, -1L);
        }
    }
    bool state(FileState& state) override {
        struct stat info;
        if (::fstat(fd_, &info) != 0) return failing(errno, false);
        state.identity = identityOf(info);
        state.size = static_cast<std::uint64_t>(info.st_size);
        state.lastWrite = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        return true;
    }
    DirectoryLock lockForRun() override { return locks_.lock(fd_); }

private:
    int fd_;
    HeldLocks& locks_;
};

class PosixOutputFile final : public OutputFile {
public:
    PosixOutputFile(int fd, HeldLocks& locks) : fd_(fd), locks_(locks), background_(DataSync{fd}) {
        struct stat info;
        known_ = ::fstat(fd, &info) == 0;
        if (known_) identity_ = identityOf(info);
    }
    ~PosixOutputFile() override {
        background_.stop();
        if (fd_ >= 0) ::close(fd_);
    }
    bool write(const char* data, std::size_t size) override {
        if (!writeFully(fd_, data, size)) return failing(errno, false);
        background_.wrote(size);
        return true;
    }
    bool sync() override {
        bool earlier = background_.stop();
        bool synced = ::fsync(fd_) == 0 && earlier;
        return synced ? true : failing(errno, false);
    }
    bool close() override {
        bool earlier = background_.stop();
        int fd = fd_;
        fd_ = -1;
        bool closed = ::close(fd) == 0 && earlier;
        return closed ? true : failing(errno, false);
    }
    bool identity(FileIdentity& identity) const override {
        identity = identity_;
        return known_;
    }
    DirectoryLock lockForRun() override {
        return fd_ >= 0 ? locks_.lock(fd_) : DirectoryLock::Unavailable;
    }

private:
    struct DataSync {
        int fd;
        bool operator()() const { return ::fdatasync(fd) == 0; }
    };
    int fd_;
    HeldLocks& locks_;
    bool known_ = false;
    FileIdentity identity_;
    BackgroundSync<DataSync> background_;
};

// The size the search reports: a regular file's length, anything else 0.
std::uint64_t sizeOf(const struct stat& info) {
    return S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
}

LookupDiagnosis fromErrno(int error) {
    LookupDiagnosis diagnosis;
    diagnosis.systemError = static_cast<unsigned long>(error);
    switch (error) {
        case ENOENT:
            diagnosis.failure = LookupFailure::DirectoryMissing;
            break;
        case ENOTDIR:
            diagnosis.failure = LookupFailure::NotADirectory;
            break;
        case EACCES:
        case EPERM:
            diagnosis.failure = LookupFailure::AccessDenied;
            break;
        case ENAMETOOLONG:
            diagnosis.failure = LookupFailure::BadName;
            break;
        case EMFILE:
        case ENFILE:
        case ENOMEM:
            diagnosis.failure = LookupFailure::OutOfResources;
            break;
        default:
            diagnosis.failure = LookupFailure::OtherError;
            break;
    }
    return diagnosis;
}

// Why a name was not found in a directory that could be read: a name that
// is not there, or the error that the system gave.
LookupDiagnosis nameFailure(int error) {
    LookupDiagnosis diagnosis = fromErrno(error);
    if (diagnosis.failure == LookupFailure::DirectoryMissing) diagnosis.failure = LookupFailure::NameMissing;
    return diagnosis;
}

// The last-write time as FILETIME ticks.
std::int64_t lastWriteOf(const struct stat& info) {
    return writeTicksFromUnixTime(static_cast<long long>(info.st_mtim.tv_sec), static_cast<long>(info.st_mtim.tv_nsec));
}

LookupResult foundWith(const struct stat& info) {
    LookupResult result;
    result.found = true;
    result.size = sizeOf(info);
    result.lastWrite = lastWriteOf(info);
    result.newestSize = result.size;
    result.newestWrite = result.lastWrite;
    return result;
}

LookupResult notFound(LookupDiagnosis why) {
    LookupResult result;
    result.why = why;
    return result;
}

// Which directory `path` names now, a link followed.
bool identifyDirectory(const char* path, FileIdentity& identity) {
    struct stat info;
    if (::stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    identity = identityOf(info);
    return true;
}

// Reads the names of `directory` (without "." and ".."), each followed by
// a NUL, through the descriptor `at` when it is not -1; 0, or the error
// that stopped it.
int readDirectory(int at, const char* directory, std::string& names) {
    DIR* dir;
    if (at >= 0) {
        int fd = ::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno;
        dir = ::fdopendir(fd);
        if (dir == nullptr) {
            int error = errno;
            ::close(fd);
            return error;
        }
    } else {
        dir = ::opendir(directory);
    }
    if (dir == nullptr) return errno;
    errno = 0;
    while (struct dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        names.append(name, std::strlen(name) + 1);
        errno = 0;
    }
    int error = errno;
    ::closedir(dir);
    return error;
}

// Calls `visit(name)` for every name of `listing` that `pattern` matches.
template <typename Visit>
void forEachMatch(const DirectoryListing& listing, std::string_view pattern, Visit visit) {
    // Most names part from most patterns before the first wildcard: a plain
    // comparison tells that the quickest.
    std::size_t literal = pattern.find_first_of("*?");
    if (literal == std::string_view::npos) literal = pattern.size();
    const char* at = listing.names.data();
    const char* end = at + listing.names.size();
    while (at < end) {
        std::string_view name(at);
        at += name.size() + 1;
        if (name.size() < literal) continue;
        if (literal > 0 && (name[literal - 1] != pattern[literal - 1] ||
                            std::memcmp(name.data(), pattern.data(), literal - 1) != 0)) {
            continue;
        }
        if (matchWildcard(pattern, name)) visit(name);
    }
}

// The attributes a lookup answers with (type, size, last-write time) of
// `path` relative to `at` (AT_FDCWD or a directory), into the fields of
// `info` that sizeOf and lastWriteOf read; 0 or the error. Where the system
// has statx, only those are asked for, so that a file system that would
// fetch others (a share refreshing the access time, say) need not; and on
// a mount whose cached attributes are as fresh as a stat's (`local`, see
// mountAnswersFresh), it is told it need not refresh them.
int statAt(int at, const char* path, int flags, bool local, struct stat& info) {
#if defined(__linux__) && defined(STATX_TYPE)
#ifdef FENMAR_BENCH_DONT_SYNC_EVERYWHERE
    // A build for the benchmark alone: what the share costs with cached
    // attributes taken everywhere (answers that may be older than a stat's).
    local = true;
#endif
    struct statx attributes;
    const unsigned wanted = STATX_TYPE | STATX_SIZE | STATX_MTIME;
    if (::statx(at, path, flags | (local ? AT_STATX_DONT_SYNC : AT_STATX_SYNC_AS_STAT), wanted, &attributes) != 0) {
        return errno;
    }
    if ((attributes.stx_mask & wanted) == wanted) {
        std::memset(&info, 0, sizeof info);
        info.st_mode = attributes.stx_mode;
        info.st_size = static_cast<off_t>(attributes.stx_size);
        info.st_mtim.tv_sec = static_cast<time_t>(attributes.stx_mtime.tv_sec);
        info.st_mtim.tv_nsec = static_cast<long>(attributes.stx_mtime.tv_nsec);
        return 0;
    }
    // A file system that does not give them all this way: a stat does.
#else
    static_cast<void>(local);
#endif
    return ::fstatat(at, path, &info, flags) == 0 ? 0 : errno;
}

#ifdef __linux__
// Whether the file system of `fd` answers from its cached attributes as
// freshly as a stat: a local one, whose attributes are the ones in memory
// either way (ext2/3/4, XFS, Btrfs, tmpfs, F2FS). Never a network or FUSE
// file system, whose stat asks the server. Told from fstatfs once per
// device and process.
bool mountAnswersFresh(int fd, std::uint64_t device) {
    struct Known {
        std::uint64_t device;
        bool fresh;
    };
    static Mutex mutex;
    static Known known[16];
    static std::size_t count = 0;
    {
        MutexLock lock(mutex);
        for (std::size_t i = 0; i < count; ++i) {
            if (known[i].device == device) return known[i].fresh;
        }
    }
    struct statfs system;
    if (::fstatfs(fd, &system) != 0) return false;
    bool fresh = false;
    switch (static_cast<unsigned long>(system.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // XFS
        case 0x9123683EUL:  // Btrfs
        case 0x01021994UL:  // tmpfs
        case 0xF2F52010UL:  // F2FS
            fresh = true;
            break;
        default:
            break;
    }
    MutexLock lock(mutex);
    if (count < sizeof known / sizeof known[0]) known[count++] = Known{device, fresh};
    return fresh;
}
#endif

// A prefix's directory opened to look up names relative to it, with only
// the right to search it: its descriptor and identity, or -1.
int openKept(const char* path, FileIdentity& identity, bool& local) {
    local = false;
#ifdef O_PATH
    int fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    if (fd < 0) return -1;
#if defined(__linux__) && defined(STATX_INO)
    // An open descriptor's device and inode never change: the cached ones
    // are exact, and a share is not asked for them again.
    struct statx attributes;
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &attributes) == 0 &&
        (attributes.stx_mask & STATX_INO) != 0) {
        identity.volume = static_cast<std::uint64_t>(makedev(attributes.stx_dev_major, attributes.stx_dev_minor));
        identity.file = static_cast<std::uint64_t>(attributes.stx_ino);
        local = mountAnswersFresh(fd, identity.volume);
        return fd;
    }
#endif
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return -1;
    }
    identity = identityOf(info);
#ifdef __linux__
    local = mountAnswersFresh(fd, identity.volume);
#endif
    return fd;
}

void closeKept(int fd) { ::close(fd); }

// stat of `name` in `directory` (relative to `at`, the directory opened,
// when it is not -1); a dangling link is still an entry of the directory,
// found with its own time and size 0. The joined path lives on this
// thread's stack: a lookup allocates nothing. One too long for it is one
// the system would refuse.
int statEntry(int at, bool local, std::string_view directory, std::string_view name, struct stat& info) {
    char joined[PATH_MAX];
    if (directory.size() + name.size() >= sizeof joined) return ENAMETOOLONG;
    std::size_t from = at >= 0 ? directory.size() : 0;
    std::memcpy(joined, directory.data(), directory.size());
    std::memcpy(joined + directory.size(), name.data(), name.size());
    joined[directory.size() + name.size()] = '\0';
    const char* path = joined + from;
    int base = at >= 0 ? at : AT_FDCWD;
    bool fresh = at >= 0 && local;
    if (statAt(base, path, 0, fresh, info) == 0) return 0;
    return statAt(base, path, AT_SYMLINK_NOFOLLOW, fresh, info);
}

class PosixPlatform final : public Platform {
public:
    char separator() const override { return '/'; }
    const char* fallbackBaseDirectory() const override { return "/"; }

    std::unique_ptr<InputFile> openForReading(const char* name) override {
        // Without waiting: a FIFO with no writer would block the open for
        // ever. Only a regular file (or a link to one) is read.
        int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return failing(errno, nullptr);
        struct stat info;
        int flags = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            int error = S_ISREG(info.st_mode) ? errno : NotRegularFile;
            ::close(fd);
            return failing(error, nullptr);
        }
        return std::make_unique<PosixInputFile>(fd, locks_);
    }

    std::unique_ptr<OutputFile> openForWriting(const char* name) override {
        // Whatever stands at the name (a stale file, a hard link to another
        // file, a symbolic link, a FIFO) is removed, and a new file is made
        // that no other name shares. O_EXCL fails on any name that exists
        // again by now, a symbolic link included, so nothing is ever
        // written through a link.
        if (::unlink(name) != 0 && errno != ENOENT) return failing(errno, nullptr);
        int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return failing(errno, nullptr);
        return std::make_unique<PosixOutputFile>(fd, locks_);
    }

    bool identify(const char* name, FileIdentity& identity) override {
        struct stat info;
        if (::stat(name, &info) != 0) return false;
        identity = identityOf(info);
        return true;
    }

    bool isDirectory(const char* path, NameEncoding) override {
        struct stat info;
        return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
    }

    PlacementCheck checkPlacement(const char* name, Placement) override {
        // Creating, removing and renaming a name of the directory take the
        // rights to write and search it, for the effective user, as the
        // kernel judges them (a read-only file system included).
        if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0) return PlacementCheck::NoRightsHere;
        struct stat info;
        if (::lstat(name, &info) != 0) return PlacementCheck::Possible;
        if (S_ISDIR(info.st_mode)) return PlacementCheck::DirectoryThere;
        // In a directory with the sticky bit only the owner of a file or of
        // the directory (or a privileged process) removes or replaces it.
        struct stat directory;
        uid_t self = ::geteuid();
        if (self != 0 && ::stat(".", &directory) == 0 && (directory.st_mode & S_ISVTX) != 0 &&
            info.st_uid != self && directory.st_uid != self) {
            return PlacementCheck::NotPermitted;
        }
        return PlacementCheck::Possible;
    }

    RunLockState peekRunLock(const char* listName) override {
        if (lockFd_ >= 0) return RunLockState::Free;  // this process's own
#ifdef __linux__
        // A run locks the directory where it may open it, and the list;
        // one that may not read the directory locks only the list. Both
        // are looked for, whatever this process may open itself, among
        // the flocks that /proc/locks lists by device and inode.
        LockTarget targets[2];
        bool directoryKnown = identifyLockTarget(".", targets[0]);
        bool listKnown = identifyLockTarget(listName, targets[1]);
        if (!directoryKnown && !listKnown) return RunLockState::Unknown;
        std::ifstream locks("/proc/locks");
        if (!locks) return RunLockState::Unknown;
        for (std::string line; std::getline(locks, line);) {
            if ((directoryKnown && flockOn(line, targets[0])) || (listKnown && flockOn(line, targets[1]))) {
                return RunLockState::HeldElsewhere;
            }
        }
        return locks.bad() || !directoryKnown ? RunLockState::Unknown : RunLockState::Free;
#else
        static_cast<void>(listName);
        return RunLockState::Unknown;
#endif
    }

    std::size_t longestName() const override { return NAME_MAX; }
    std::size_t nameLength(std::string_view name, NameEncoding) const override { return name.size(); }

    bool renameReplacing(const char* from, const char* to) override {
        return ::rename(from, to) == 0 ? true : failing(errno, false);
    }

    std::string workingDirectoryName() override {
        std::string name(PATH_MAX, '\0');
        if (::getcwd(&name[0], name.size()) == nullptr) return std::string();
        name.resize(std::strlen(name.c_str()));
        return name;
    }

    std::string lastFailure() override {
        if (lastFailedWith == NotRegularFile) return "not a regular file";
        if (lastFailedWith == 0) return std::string();
        return std::strerror(lastFailedWith);
    }

    void deleteFile(const char* name) override { ::unlink(name); }

    DirectoryLock lockWorkingDirectory() override {
        if (lockFd_ >= 0) return DirectoryLock::Taken;
        // A lock on the directory itself, not on a file in it: nothing is
        // created, and the system drops the lock when the process ends,
        // however it ends. Opening it takes the right to read it.
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return failing(errno, lackOfResources(errno) ? DirectoryLock::OutOfResources : DirectoryLock::Unavailable);
        }
        DirectoryLock result = HeldLocks::take(fd);
        if (result != DirectoryLock::Taken) {
            ::close(fd);
            return result;
        }
        lockFd_ = fd;
        return DirectoryLock::Taken;
    }

    bool syncRenames(const char* renamed) override {
        // A rename is durable once its directory has been synced; that
        // takes a descriptor of the directory, which takes the right to
        // read it.
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            bool synced = ::fsync(fd) == 0;
            int error = errno;
            ::close(fd);
            return synced ? true : failing(error, false);
        }
#ifdef __linux__
        // Otherwise the whole file system is synced, reached through a
        // file that a rename put there, and its errors are reported.
        fd = ::open(renamed, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            bool synced = ::syncfs(fd) == 0;
            int error = errno;
            ::close(fd);
            return synced ? true : failing(error, false);
        }
#else
        static_cast<void>(renamed);
#endif
        // The last resort syncs everything and reports nothing.
        ::sync();
        return true;
    }

    void lookUp(std::string_view prefix, Lookup* lookups, std::size_t count,
                std::chrono::steady_clock::time_point asked) override {
        // Names relative to the prefix's directory, opened with only the
        // right to search it and shared with the other threads' lookups
        // under it (KeptDirectories). Where it cannot be opened
        // (descriptors used up, say) the joined paths do as well.
        // Every answer through it says so, with the directory's identity:
        // the caller confirms those that tell against a file
        // (confirmKept).
        struct Held {
            KeptDirectories::Use use;
            bool answered = false;
            ~Held() { keptDirectories().release(use, answered); }
        } held;
        ListedThrough directory;
        bool tried = false;
        auto prefixDirectory = [&]() -> const ListedThrough& {
            if (!tried && !prefix.empty() && prefix.size() < PATH_MAX &&
                prefix.find('\0') == std::string_view::npos) {
                held.use = keptDirectories().acquire(prefix, count);
                directory.fd = held.use.fd;
                directory.kept = held.use.kept;
            }
            tried = true;
            return directory;
        };
        // Plain names first.
        for (std::size_t i = 0; i < count; ++i) {
            std::string_view path = lookups[i].path;
            if (path.find('\0') != std::string_view::npos) {
                // The system takes a path up to its first NUL; a name holding
                // one must not find the file named by the bytes before it.
                lookups[i].result = notFound({LookupFailure::BadName, 0});
                continue;
            }
            if (hasWildcard(path.substr(lastComponentStart(path, '/')))) continue;
            lookups[i].result = statName(prefixDirectory(), held.use.local, prefix.size(), path);
        }
        // Then the names with wildcards, one listing for all of those in
        // one directory; in the prefix's own directory, the listing and the
        // matches both through the directory kept for it.
        for (std::size_t i = 0; i < count; ++i) {
            std::string_view path = lookups[i].path;
            std::size_t start = lastComponentStart(path, '/');
            if (!isWildcardLookup(path, start)) continue;
            bool done = false;
            for (std::size_t k = 0; k < i && !done; ++k) done = sameWildcardDirectory(path, lookups[k].path, start);
            if (done) continue;
            ListedThrough byPath;
            const ListedThrough& at =
                start == prefix.size() && start > 0 && path.compare(0, start, prefix) == 0 ? prefixDirectory() : byPath;
            bool local = at.fd >= 0 && held.use.local;
            DirectoryScans::Hold hold =
                scans_.acquire(start == 0 ? std::string_view("./") : path.substr(0, start), at, asked);
            for (std::size_t j = i; j < count; ++j) {
                if (j == i || sameWildcardDirectory(path, lookups[j].path, start)) {
                    lookups[j].result = matchIn(hold.listing(), lookups[j].path, start, lookups[j].newest, at, local);
                }
            }
            scans_.release(hold);
        }
        // Answers through the kept directory that may tell against a file:
        // it is looked at once more before it is closed.
        if (directory.fd >= 0) {
            for (std::size_t i = 0; i < count; ++i) {
                const LookupResult& result = lookups[i].result;
                if (result.throughKept && (!result.found || lookups[i].newest)) held.answered = true;
            }
        }
    }

    bool confirmKept(std::string_view prefix, const KeptDirectory& kept,
                     std::chrono::steady_clock::time_point ended) override {
        // Open from the answers until after the look, the kept directory's
        // identity was its own all along: the same identity is the same
        // directory.
        if (keptDirectories().stillOpen(kept.opening)) {
            if (!checks_.confirm(prefix, kept.identity, ended, kept.opening)) {
                // The prefix names another directory now: the next lookups
                // under it open it afresh.
                keptDirectories().retire(kept.opening);
                return false;
            }
            if (keptDirectories().stillOpen(kept.opening)) return true;
        }
        // Closed since: the look made just before closing it, after every
        // answer through it, tells.
        return keptDirectories().confirmedAtClose(kept.opening);
    }

    void closeKeptDirectories() override { keptDirectories().closeAll(); }

    std::unique_ptr<ScratchFile> openScratchFile() override {
        std::string directory = scratchDirectory();
        int fd;
#ifdef O_TMPFILE
        // A file that never has a name: nobody else can open it.
        fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return std::make_unique<PosixScratchFile>(fd);
        // Only a file system without such files is worth the second way.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return failing(errno, nullptr);
#endif
        // Otherwise one in the same place whose name is gone as soon as it
        // is made.
        std::string name = directory + (directory.back() == '/' ? "" : "/") + "fenmar-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) return failing(errno, nullptr);
        ::unlink(name.c_str());
        return std::make_unique<PosixScratchFile>(fd);
    }

    std::string scratchDirectory() override {
        // The system's place for temporary files, as its programs take it.
        const char* tmpdir = std::getenv("TMPDIR");
        return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
    }

    unsigned usableProcessors() override {
        long count = ::sysconf(_SC_NPROCESSORS_ONLN);
#ifdef __linux__
        cpu_set_t allowed;
        if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
            count = CPU_COUNT(&allowed);
        }
        long quota = cpuQuota();
        if (quota > 0 && quota < count) count = quota;
#endif
        return count > 0 ? static_cast<unsigned>(count) : 1u;
    }

    unsigned concurrentLookups() override {
        // Descriptors left for other uses than the lookups'.
        constexpr long Spare = 8;
        // Beyond this many descriptors the limit leaves room for every
        // worker and what any parent may have left open: not counted.
        constexpr rlim_t Counted = 4096;
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > Counted) {
            return UnboundedLookups;
        }
        // Those open now below the limit, one by one: new ones are only
        // given below it.
        long open = 0;
        for (int fd = 0; fd < static_cast<int>(limit.rlim_cur); ++fd) open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
        long left = static_cast<long>(limit.rlim_cur) - open - Spare;
        return left > 0 ? static_cast<unsigned>(left / 2) : 0u;
    }

    ThreadUsage threadUsage() override {
        ThreadUsage usage;
#ifdef RUSAGE_THREAD
        // The kernel counts a sleep of the thread (a lookup waiting for a
        // reply, a lock) as a voluntary switch, a preemption as an
        // involuntary one; the waits for other threads are this process's
        // own count (platform/mutex.h).
        struct rusage used;
        if (::getrusage(RUSAGE_THREAD, &used) != 0) return usage;
        auto microseconds = [](const struct timeval& time) {
            return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
        };
        usage.known = true;
        usage.processor = microseconds(used.ru_utime) + microseconds(used.ru_stime);
        usage.waits = static_cast<std::uint64_t>(used.ru_nvcsw);
        usage.heldUps = threadHeldUp.times;
        usage.heldUpTime = threadHeldUp.time;
#endif
        return usage;
    }

    LookupDiagnosis probeDirectory(const std::string& directory, PathEncoding) override {
        if (directory.find('\0') != std::string::npos) return {LookupFailure::BadName, 0};
        // "dir/." can only be stat'ed when every directory on the way,
        // "dir" included, exists and may be searched.
        std::string self = directory;
        if (self.empty() || self.back() != '/') self += '/';
        self += '.';
        struct stat info;
        if (::stat(self.c_str(), &info) != 0) return fromErrno(errno);
        return {};
    }

    std::optional<std::uint64_t> systemTimeTicks() override {
        struct timespec now;
        if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
        return fileTimeFromUnixTime(static_cast<long long>(now.tv_sec), static_cast<long>(now.tv_nsec));
    }

    CalendarReading readCalendar() override {
        CalendarReading reading;
        time_t now = ::time(nullptr);
        struct tm parts;
        if (::gmtime_r(&now, &parts) != nullptr) reading.utc = civilFromTm(parts);
        if (::localtime_r(&now, &parts) != nullptr) {
            reading.local = civilFromTm(parts);
            reading.localKnown = true;
        }
        return reading;
    }

    ~PosixPlatform() override {
        if (lockFd_ >= 0) ::close(lockFd_);
    }

private:
    // stat of `path`, or fstatat relative to `directory` for the name after
    // the prefix where the two give the same answer: not for a name that
    // starts at the root. The path lives on this thread's stack: a lookup
    // allocates nothing. One too long for it is one the system refuses.
    static LookupResult statName(const ListedThrough& directory, bool local, std::size_t nameStart,
                                 std::string_view path) {
        char joined[PATH_MAX];
        if (path.size() >= sizeof joined) return notFound(nameFailure(ENAMETOOLONG));
        std::memcpy(joined, path.data(), path.size());
        joined[path.size()] = '\0';
        struct stat info;
        int failed;
        bool kept = directory.fd >= 0 && nameStart < path.size() && path[nameStart] != '/';
        if (kept) {
            failed = statAt(directory.fd, joined + nameStart, 0, local, info);
        } else {
            failed = statAt(AT_FDCWD, joined, 0, false, info);
        }
        LookupResult result = failed != 0 ? notFound(nameFailure(failed)) : foundWith(info);
        result.throughKept = kept;
        if (kept) result.keptDirectory = directory.kept;
        return result;
    }

    // Whether `path`, whose last component starts at `start`, holds a
    // wildcard there (and no NUL, which no lookup takes).
    static bool isWildcardLookup(std::string_view path, std::size_t start) {
        return path.find('\0') == std::string_view::npos && hasWildcard(path.substr(start));
    }

    // Whether `other` is a wildcard lookup in the same directory as `path`,
    // whose last component starts at `start`.
    static bool sameWildcardDirectory(std::string_view path, std::string_view other, std::size_t start) {
        return other.size() > start && other.compare(0, start, path.substr(0, start)) == 0 &&
               lastComponentStart(other, '/') == start && isWildcardLookup(other, start);
    }

    // The first match in ascending byte order of the last component of
    // `path` (from `start`) among the names of `listing`, looked up for its
    // size and time; and, when `newest`, every match looked up for the
    // newest (among equal times the first in byte order).
    static LookupResult matchIn(const DirectoryListing& listing, std::string_view path, std::size_t start,
                                bool newest, const ListedThrough& through, bool local) {
        LookupResult result = matchIn(listing, path, start, newest, through.fd, local);
        result.throughKept = through.fd >= 0;
        if (through.fd >= 0) result.keptDirectory = through.kept;
        return result;
    }
    static LookupResult matchIn(const DirectoryListing& listing, std::string_view path, std::size_t start,
                                bool newest, int at, bool local) {
        if (listing.error != 0) return notFound(fromErrno(listing.error));
        std::string_view pattern = path.substr(start);
        std::string_view directory = start == 0 ? std::string_view("./") : path.substr(0, start);
        std::string_view first;
        bool any = false;
        forEachMatch(listing, pattern, [&](std::string_view name) {
            if (!any || name < first) first = name;
            any = true;
        });
        if (!any) return notFound({LookupFailure::NameMissing, 0});
        struct stat info;
        if (int error = statEntry(at, local, directory, first, info)) return notFound(nameFailure(error));
        LookupResult result = foundWith(info);
        if (!newest) return result;
        std::string_view best = first;
        forEachMatch(listing, pattern, [&](std::string_view name) {
            struct stat other;
            if (name == first || statEntry(at, local, directory, name, other) != 0) return;
            std::int64_t written = lastWriteOf(other);
            if (written > result.newestWrite || (written == result.newestWrite && name < best)) {
                best = name;
                result.newestWrite = written;
                result.newestSize = sizeOf(other);
            }
        });
        return result;
    }

#ifdef __linux__
    // A small file of the system's, whole (at most `size` - 1 bytes), NUL
    // terminated; false when it cannot be read.
    static bool readSmallFile(const std::string& path, char* buffer, std::size_t size) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        std::size_t used = 0;
        for (;;) {
            ssize_t got = ::read(fd, buffer + used, size - 1 - used);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            used += static_cast<std::size_t>(got);
            if (used == size - 1) break;
        }
        ::close(fd);
        buffer[used] = '\0';
        return true;
    }

    // A file as /proc/locks may name it: its inode, and the device that
    // stat answers or the one of the mount that holds it. The system names
    // a lock by the device of the file system's superblock, which is not
    // what stat answers for a file on a btrfs subvolume or an overlay
    // mount; /proc/self/mountinfo gives that one for the mount.
    struct LockTarget {
        unsigned long long inode = 0;
        unsigned devices[2][2] = {};  // major and minor: stat's, the mount's
    };

    // Which file `name` stands for (a link followed), found without the
    // right to read it and without opening what it is (a FIFO, say).
    static bool identifyLockTarget(const char* name, LockTarget& target) {
        int fd = ::open(name, O_PATH | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat info;
        bool known = ::fstat(fd, &info) == 0;
        int mount = known ? mountOf(fd) : -1;
        ::close(fd);
        if (!known) return false;
        target.inode = static_cast<unsigned long long>(info.st_ino);
        for (auto& device : target.devices) {
            device[0] = major(info.st_dev);
            device[1] = minor(info.st_dev);
        }
        if (mount >= 0) mountDevice(mount, target.devices[1]);
        return true;
    }

    // The id of the mount that holds the open file `fd`, from its fdinfo;
    // -1 when the system does not tell.
    static int mountOf(int fd) {
        char info[4096];
        if (!readSmallFile("/proc/self/fdinfo/" + std::to_string(fd), info, sizeof info)) return -1;
        const char* field = std::strstr(info, "mnt_id:");
        int mount = -1;
        if (field == nullptr || std::sscanf(field + 7, "%d", &mount) != 1) return -1;
        return mount;
    }

    // The device of mount `mount` as /proc/self/mountinfo gives it:
    // "36 35 98:0 /mnt1 /mnt2 ...", the mount's id, its parent's, and the
    // device's major and minor number in decimal. Left as it is when the
    // mount is not found.
    static void mountDevice(int mount, unsigned (&device)[2]) {
        std::ifstream mounts("/proc/self/mountinfo");
        for (std::string line; std::getline(mounts, line);) {
            int id = -1;
            int parent = -1;
            unsigned deviceMajor = 0;
            unsigned deviceMinor = 0;
            if (std::sscanf(line.c_str(), "%d %d %u:%u", &id, &parent, &deviceMajor, &deviceMinor) == 4 &&
                id == mount) {
                device[0] = deviceMajor;
                device[1] = deviceMinor;
                return;
            }
        }
    }

    // Whether `line` of /proc/locks is a flock held (not waited for) on the
    // file of `file`: "1: FLOCK  ADVISORY  WRITE 1234 fe:01:5678 0 EOF",
    // the device's major and minor number in hexadecimal, the inode in
    // decimal; a waiter has "->" before its kind.
    static bool flockOn(const std::string& line, const LockTarget& file) {
        std::istringstream words(line);
        std::string number;
        std::string kind;
        if (!(words >> number >> kind) || kind != "FLOCK") return false;
        for (std::string word; words >> word;) {
            unsigned deviceMajor = 0;
            unsigned deviceMinor = 0;
            unsigned long long inode = 0;
            char end = 0;
            if (std::sscanf(word.c_str(), "%x:%x:%llu%c", &deviceMajor, &deviceMinor, &inode, &end) != 3) continue;
            if (inode != file.inode) return false;
            for (const auto& device : file.devices) {
                if (deviceMajor == device[0] && deviceMinor == device[1]) return true;
            }
            return false;
        }
        return false;
    }

    // The processors' worth of time that the process's control groups allow
    // (a CPU quota, rounded up), the smallest along the way to the root;
    // 0 when none is set or it cannot be read.
    static long cpuQuota() {
        char groups[4096];
        if (!readSmallFile("/proc/self/cgroup", groups, sizeof groups)) return 0;
        long best = 0;
        auto take = [&best](long quota, long period) {
            if (quota <= 0 || period <= 0) return;
            long processors = (quota + period - 1) / period;
            if (best == 0 || processors < best) best = processors;
        };
        char limit[256];
        for (char* line = groups; *line != '\0';) {
            char* end = std::strchr(line, '\n');
            std::string text = end != nullptr ? std::string(line, end) : std::string(line);
            line = end != nullptr ? end + 1 : line + std::strlen(line);
            std::size_t first = text.find(':');
            std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
            if (second == std::string::npos) continue;
            std::string controllers = text.substr(first + 1, second - first - 1);
            std::string path = text.substr(second + 1);
            if (controllers.empty()) {
                // Version 2: "quota period" or "max period" in cpu.max.
                for (std::string at = path;; at = at.substr(0, at.rfind('/'))) {
                    long quota = 0;
                    long period = 0;
                    if (readSmallFile("/sys/fs/cgroup" + at + "/cpu.max", limit, sizeof limit) &&
                        std::sscanf(limit, "%ld %ld", &quota, &period) == 2) {
                        take(quota, period);
                    }
                    if (at.empty() || at == "/") break;
                }
            } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
                // Version 1: cpu.cfs_quota_us and cpu.cfs_period_us.
                for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                    char period[64];
                    if (readSmallFile(mount + path + "/cpu.cfs_quota_us", limit, sizeof limit) &&
                        readSmallFile(mount + path + "/cpu.cfs_period_us", period, sizeof period)) {
                        take(std::atol(limit), std::atol(period));
                    }
                }
            }
        }
        return best;
    }
#endif

    // The directories kept open for the prefixes, of every platform of the
    // process (the scans ask it whether an opening still lasts).
    static KeptDirectories& keptDirectories() {
        static KeptDirectories kept(openKept, closeKept, identifyDirectory);
        return kept;
    }
    static bool stillOpen(std::uint64_t opening) { return keptDirectories().stillOpen(opening); }

    DirectoryScans scans_{readDirectory, stillOpen};
    static void settle(std::uint64_t opening, std::chrono::steady_clock::time_point deadline) {
        keptDirectories().settle(opening, deadline);
    }
    DirectoryChecks checks_{identifyDirectory, settle};
    // The files' locks; every file the platform opens refers to it, so
    // none may outlive the platform.
    HeldLocks locks_;
    int lockFd_ = -1;
};

}  // namespace

bool prepareProcess() {
    // A closed standard descriptor would be handed to the next file opened,
    // and the console would then be written into the new list. Each is
    // opened on the null device first (open answers the lowest free
    // descriptor, so the loop fills 0, 1 and 2 in order).
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    // One heap for every thread. The workers allocate only while the
    // buffers of the chunks they run grow, yet a heap of their own each
    // (the allocator's way, up to eight per processor) keeps what every
    // one of them has freed for that worker alone: with many workers
    // waiting for slow storage, megabytes of memory held for nothing.
    ::mallopt(M_ARENA_MAX, 1);
#endif
    // A console that is a closed pipe makes its writes fail; they are
    // dropped like any other console failure instead of ending the run.
    return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

// Names are bytes: the arguments are taken as they are.
ProgramArguments readProgramArguments(int argc, char** argv) {
    ProgramArguments arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.texts.emplace_back(argv[i]);
        arguments.encodings.push_back(NameEncoding::CodePage);
    }
    return arguments;
}

std::unique_ptr<Platform> makeSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace fenmar
