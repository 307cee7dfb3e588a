// The POSIX implementation of Platform.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#include <time.h>
#include <limits.h>
#include <unistd.h>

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
#include "platform/directory_scans.h"
#include "platform/file_time.h"
#include "platform/platform.h"
#include "platform/posix_write.h"
#include "platform/wildcard.h"

namespace fenmar {
namespace {

// The descriptors that the run's locks stand on. A lock taken on a file of
// the run stands on a duplicate of the file's descriptor, so that it stays
// when the file is closed: flock belongs to the open file, which lives as
// long as any descriptor of it. They are closed when the platform goes, at
// the end of the process in a run.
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
        if (own < 0) return DirectoryLock::Unavailable;
        DirectoryLock result = take(own);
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
    static DirectoryLock take(int fd) {
        int locked;
        do {
            locked = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (locked != 0 && errno == EINTR);
        if (locked == 0) return DirectoryLock::Taken;
        return errno == EWOULDBLOCK || errno == EAGAIN ? DirectoryLock::HeldElsewhere : DirectoryLock::Unavailable;
    }

private:
    std::vector<int> fds_;
};

// A scratch file: a file without a name, gone with its descriptor.
class PosixScratchFile final : public ScratchFile {
public:
    explicit PosixScratchFile(int fd) : fd_(fd) {}
    ~PosixScratchFile() override { ::close(fd_); }
    bool write(const char* data, std::size_t size) override { return writeFully(fd_, data, size); }
    long readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t got = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
            if (got >= 0) return static_cast<long>(got);
            if (errno != EINTR) return -1;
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
            if (errno != EINTR) return -1;
        }
    }
    bool state(FileState& state) override {
        struct stat info;
        if (::fstat(fd_, &info) != 0) return false;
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
        if (!writeFully(fd_, data, size)) return false;
        background_.wrote(size);
        return true;
    }
    bool sync() override {
        bool earlier = background_.stop();
        return ::fsync(fd_) == 0 && earlier;
    }
    bool close() override {
        bool earlier = background_.stop();
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 && earlier;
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

// The size the search reports: a regular file's length in two halves,
// anything else 0.
FileSize sizeOf(const struct stat& info) {
    FileSize size;
    if (S_ISREG(info.st_mode)) {
        auto length = static_cast<unsigned long long>(info.st_size);
        size.high = static_cast<std::uint32_t>(length >> 32);
        size.low = static_cast<std::uint32_t>(length & 0xFFFFFFFFu);
    }
    return size;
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

LookupResult foundWith(const struct stat& info) {
    LookupResult result;
    result.found = true;
    result.size = sizeOf(info);
    return result;
}

LookupResult notFound(LookupDiagnosis why) {
    LookupResult result;
    result.why = why;
    return result;
}

// Reads the names of `directory` (without "." and ".."), each followed by
// a NUL; 0, or the error that stopped it.
int readDirectory(const char* directory, std::string& names) {
    DIR* dir = ::opendir(directory);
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

// Matches `pattern` against every name of `listing` and answers the first
// match in ascending byte order, or an empty view.
std::string_view firstMatch(const DirectoryListing& listing, std::string_view pattern) {
    // Most names part from most patterns before the first wildcard: a plain
    // comparison tells that the quickest.
    std::size_t literal = pattern.find_first_of("*?");
    if (literal == std::string_view::npos) literal = pattern.size();
    std::string_view best;
    bool matched = false;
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
        if (!matchWildcard(pattern, name)) continue;
        if (!matched || name < best) {
            best = name;
            matched = true;
        }
    }
    return best;
}

class PosixPlatform final : public Platform {
public:
    char separator() const override { return '/'; }
    const char* fallbackBaseDirectory() const override { return "/"; }

    std::unique_ptr<InputFile> openForReading(const char* name) override {
        // Without waiting: a FIFO with no writer would block the open for
        // ever. Only a regular file (or a link to one) is read.
        int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat info;
        int flags = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<PosixInputFile>(fd, locks_);
    }

    std::unique_ptr<OutputFile> openForWriting(const char* name) override {
        // Whatever stands at the name (a stale file, a hard link to another
        // file, a symbolic link, a FIFO) is removed, and a new file is made
        // that no other name shares. O_EXCL fails on any name that exists
        // again by now, a symbolic link included, so nothing is ever
        // written through a link.
        if (::unlink(name) != 0 && errno != ENOENT) return nullptr;
        int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixOutputFile>(fd, locks_);
    }

    bool identify(const char* name, FileIdentity& identity) override {
        struct stat info;
        if (::stat(name, &info) != 0) return false;
        identity = identityOf(info);
        return true;
    }

    bool isDirectory(const char* path) override {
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
        // The system lists every flock in /proc/locks, by device and inode.
        // A run locks the directory when it may open it (which takes the
        // right to read it), otherwise the list.
        struct stat held;
        bool onDirectory = ::faccessat(AT_FDCWD, ".", R_OK, AT_EACCESS) == 0;
        if (::stat(onDirectory ? "." : listName, &held) != 0) {
            return onDirectory ? RunLockState::Unknown : RunLockState::Free;
        }
        std::ifstream locks("/proc/locks");
        if (!locks) return RunLockState::Unknown;
        for (std::string line; std::getline(locks, line);) {
            if (flockOn(line, held)) return RunLockState::HeldElsewhere;
        }
        return locks.bad() ? RunLockState::Unknown : RunLockState::Free;
#else
        static_cast<void>(listName);
        return RunLockState::Unknown;
#endif
    }

    std::size_t longestName() const override { return NAME_MAX; }
    std::size_t nameLength(std::string_view name) const override { return name.size(); }

    bool renameReplacing(const char* from, const char* to) override {
        return ::rename(from, to) == 0;
    }

    void deleteFile(const char* name) override { ::unlink(name); }

    DirectoryLock lockWorkingDirectory() override {
        if (lockFd_ >= 0) return DirectoryLock::Taken;
        // A lock on the directory itself, not on a file in it: nothing is
        // created, and the system drops the lock when the process ends,
        // however it ends. Opening it takes the right to read it.
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return DirectoryLock::Unavailable;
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
            ::close(fd);
            return synced;
        }
#ifdef __linux__
        // Otherwise the whole file system is synced, reached through a
        // file that a rename put there, and its errors are reported.
        fd = ::open(renamed, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            bool synced = ::syncfs(fd) == 0;
            ::close(fd);
            return synced;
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
        // Plain names first, relative to the prefix's directory when more
        // than one is looked up under it: opened once, with only the right
        // to search it. Where it cannot be opened (descriptors used up, say)
        // the joined paths do as well.
        int directory = -1;
        bool opened = false;
        for (std::size_t i = 0; i < count; ++i) {
            std::string_view path = lookups[i].path;
            if (path.find('\0') != std::string_view::npos) {
                // The system takes a path up to its first NUL; a name holding
                // one must not find the file named by the bytes before it.
                lookups[i].result = notFound({LookupFailure::BadName, 0});
                continue;
            }
            if (hasWildcard(path.substr(lastComponentStart(path, '/')))) continue;
            if (!opened && count > 1) {
                opened = true;
                directory = openPrefix(prefix);
            }
            lookups[i].result = statName(directory, prefix.size(), path);
        }
        if (directory >= 0) ::close(directory);
        // Then the names with wildcards, one listing for all of those in
        // one directory.
        for (std::size_t i = 0; i < count; ++i) {
            std::string_view path = lookups[i].path;
            std::size_t start = lastComponentStart(path, '/');
            if (!isWildcardLookup(path, start)) continue;
            bool done = false;
            for (std::size_t k = 0; k < i && !done; ++k) done = sameWildcardDirectory(path, lookups[k].path, start);
            if (done) continue;
            DirectoryScans::Hold hold = scans_.acquire(start == 0 ? std::string_view("./") : path.substr(0, start), asked);
            for (std::size_t j = i; j < count; ++j) {
                if (j == i || sameWildcardDirectory(path, lookups[j].path, start)) {
                    lookups[j].result = matchIn(hold.listing(), lookups[j].path, start);
                }
            }
            scans_.release(hold);
        }
    }

    std::unique_ptr<ScratchFile> openScratchFile() override {
        // The system's place for temporary files, as its programs take it.
        const char* directory = std::getenv("TMPDIR");
        if (directory == nullptr || directory[0] != '/') directory = "/tmp";
#ifdef O_TMPFILE
        // A file that never has a name: nobody else can open it.
        int fd = ::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) return std::make_unique<PosixScratchFile>(fd);
#else
        static_cast<void>(directory);
#endif
        // Otherwise one whose name is gone as soon as it is made.
        std::FILE* file = std::tmpfile();
        if (file == nullptr) return nullptr;
        int own = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 0);
        std::fclose(file);
        if (own < 0) return nullptr;
        return std::make_unique<PosixScratchFile>(own);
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

    LookupDiagnosis probeDirectory(const std::string& directory) override {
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
    // The prefix's directory, for lookups relative to it; -1 where there
    // is none. The system takes a path up to its first NUL: such a prefix
    // is never opened.
    static int openPrefix(std::string_view prefix) {
        if (prefix.empty() || prefix.size() >= PATH_MAX || prefix.find('\0') != std::string_view::npos) return -1;
        char path[PATH_MAX];
        std::memcpy(path, prefix.data(), prefix.size());
        path[prefix.size()] = '\0';
#ifdef O_PATH
        return ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
        return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    }

    // stat of `path`, or fstatat relative to `directory` for the name after
    // the prefix where the two give the same answer: not for a name that
    // starts at the root. The path lives on this thread's stack: a lookup
    // allocates nothing. One too long for it is one the system refuses.
    static LookupResult statName(int directory, std::size_t nameStart, std::string_view path) {
        char joined[PATH_MAX];
        if (path.size() >= sizeof joined) return notFound(nameFailure(ENAMETOOLONG));
        std::memcpy(joined, path.data(), path.size());
        joined[path.size()] = '\0';
        struct stat info;
        int failed;
        if (directory >= 0 && nameStart < path.size() && path[nameStart] != '/') {
            failed = ::fstatat(directory, joined + nameStart, &info, 0);
        } else {
            failed = ::stat(joined, &info);
        }
        if (failed != 0) return notFound(nameFailure(errno));
        return foundWith(info);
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

    // The first match of the last component of `path` (from `start`) among
    // the names of `listing`, looked up for its size.
    static LookupResult matchIn(const DirectoryListing& listing, std::string_view path, std::size_t start) {
        if (listing.error != 0) return notFound(fromErrno(listing.error));
        std::string_view best = firstMatch(listing, path.substr(start));
        if (best.empty()) return notFound({LookupFailure::NameMissing, 0});
        // The joined path lives on this thread's stack: a lookup allocates
        // nothing. One too long for it is one the system would refuse.
        char joined[PATH_MAX];
        std::string_view directory = start == 0 ? std::string_view("./") : path.substr(0, start);
        if (directory.size() + best.size() >= sizeof joined) return notFound({LookupFailure::BadName, 0});
        std::memcpy(joined, directory.data(), directory.size());
        std::memcpy(joined + directory.size(), best.data(), best.size());
        joined[directory.size() + best.size()] = '\0';
        // A dangling link is still an entry of the directory: found, size 0.
        struct stat info;
        if (::stat(joined, &info) != 0 && ::lstat(joined, &info) != 0) return notFound(nameFailure(errno));
        return foundWith(info);
    }

#ifdef __linux__
    // Whether `line` of /proc/locks is a flock held (not waited for) on the
    // file of `file`: "1: FLOCK  ADVISORY  WRITE 1234 fe:01:5678 0 EOF",
    // the device's major and minor number in hexadecimal, the inode in
    // decimal; a waiter has "->" before its kind.
    static bool flockOn(const std::string& line, const struct stat& file) {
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
            return deviceMajor == major(file.st_dev) && deviceMinor == minor(file.st_dev) &&
                   inode == static_cast<unsigned long long>(file.st_ino);
        }
        return false;
    }

    // The processors' worth of time that the process's control groups allow
    // (a CPU quota, rounded up), the smallest along the way to the root;
    // 0 when none is set.
    static long cpuQuota() {
        std::ifstream groups("/proc/self/cgroup");
        std::string line;
        long best = 0;
        auto take = [&best](long quota, long period) {
            if (quota <= 0 || period <= 0) return;
            long processors = (quota + period - 1) / period;
            if (best == 0 || processors < best) best = processors;
        };
        while (std::getline(groups, line)) {
            std::size_t first = line.find(':');
            std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
            if (second == std::string::npos) continue;
            std::string controllers = line.substr(first + 1, second - first - 1);
            std::string path = line.substr(second + 1);
            if (controllers.empty()) {
                // Version 2: "quota period" or "max period" in cpu.max.
                for (std::string at = path;; at = at.substr(0, at.rfind('/'))) {
                    std::ifstream limit("/sys/fs/cgroup" + at + "/cpu.max");
                    std::string quota;
                    long period = 0;
                    if (limit >> quota >> period && quota != "max") take(std::atol(quota.c_str()), period);
                    if (at.empty() || at == "/") break;
                }
            } else if (("," + controllers + ",").find(",cpu,") != std::string::npos) {
                // Version 1: cpu.cfs_quota_us and cpu.cfs_period_us.
                for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                    std::ifstream quota(mount + path + "/cpu.cfs_quota_us");
                    std::ifstream period(mount + path + "/cpu.cfs_period_us");
                    long q = 0;
                    long p = 0;
                    if (quota >> q && period >> p) take(q, p);
                }
            }
        }
        return best;
    }
#endif

    DirectoryScans scans_{readDirectory};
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
    // A console that is a closed pipe makes its writes fail; they are
    // dropped like any other console failure instead of ending the run.
    return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
}

std::unique_ptr<Platform> makeSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace fenmar
