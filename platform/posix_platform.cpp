// The POSIX implementation of Platform.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/background_sync.h"
#include "platform/civil_time.h"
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
        default:
            diagnosis.failure = LookupFailure::OtherError;
            break;
    }
    return diagnosis;
}

// The directory part of a lookup path: up to its last '/', or "./".
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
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

    SearchDirectory openSearchDirectory(const std::string& prefix) override {
        // The system takes a path up to its first NUL: such a prefix is
        // looked up whole, as findFirstFile does it.
        if (prefix.empty() || prefix.find('\0') != std::string::npos) return SearchDirectory();
#ifdef O_PATH
        // Only the right to search the directory is needed, not to read it.
        int fd = ::open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
        int fd = ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
        if (fd < 0) return SearchDirectory();
        return SearchDirectory(fd, [](std::intptr_t handle) { ::close(static_cast<int>(handle)); });
    }

    FileSearch findFirstFileUnder(const SearchDirectory& directory, const std::string& fullPath,
                                  std::size_t nameStart) override {
        // fstatat relative to the directory gives what stat of the joined
        // path gives, except where the two could part: a name that starts
        // at the root, a joined path too long for the system, a NUL, and
        // wildcards (a scan opens the joined directory).
        if (!directory.open() || nameStart >= fullPath.size() || fullPath[nameStart] == '/' ||
            fullPath.size() >= PATH_MAX || fullPath.find('\0') != std::string::npos ||
            hasWildcard(std::string_view(fullPath).substr(nameStart))) {
            return findFirstFile(fullPath);
        }
        struct stat info;
        if (::fstatat(static_cast<int>(directory.handle()), fullPath.c_str() + nameStart, &info, 0) != 0) {
            return FileSearch();
        }
        return FileSearch(sizeOf(info));
    }

    void findWildcards(WildcardSearch* const* searches, std::size_t count) override {
        if (count == 0) return;
        // The directory part, the same for all: what precedes the pattern,
        // or "./" when there is no '/'.
        const std::string& first = *searches[0]->fullPath;
        std::size_t directoryLength = searches[0]->patternStart == 0 ? 2 : searches[0]->patternStart;
        char directory[PATH_MAX];
        for (std::size_t i = 0; i < count; ++i) {
            WildcardSearch& search = *searches[i];
            search.matched = false;
            search.result = FileSearch();
            std::string_view pattern = std::string_view(*search.fullPath).substr(search.patternStart);
            std::size_t wildcard = pattern.find_first_of("*?");
            search.literalLength = wildcard == std::string_view::npos ? pattern.size() : wildcard;
        }
        if (directoryLength >= sizeof directory) return;
        std::memcpy(directory, searches[0]->patternStart == 0 ? "./" : first.data(), directoryLength);
        directory[directoryLength] = '\0';
        DIR* dir = ::opendir(directory);
        if (dir == nullptr) return;
        while (struct dirent* item = ::readdir(dir)) {
            std::string_view name(item->d_name);
            if (name == "." || name == ".." || name.size() >= sizeof searches[0]->best) continue;
            for (std::size_t i = 0; i < count; ++i) {
                WildcardSearch& search = *searches[i];
                std::string_view pattern = std::string_view(*search.fullPath).substr(search.patternStart);
                // Most names part from most patterns before the first
                // wildcard: a plain comparison tells that the quickest.
                std::size_t literal = search.literalLength;
                if (name.size() < literal) continue;
                if (literal > 0 && (name[literal - 1] != pattern[literal - 1] ||
                                    std::memcmp(name.data(), pattern.data(), literal - 1) != 0)) {
                    continue;
                }
                if (!matchWildcard(pattern, name)) continue;
                if (!search.matched || name < std::string_view(search.best, search.bestLength)) {
                    std::memcpy(search.best, name.data(), name.size());
                    search.bestLength = name.size();
                    search.matched = true;
                }
            }
        }
        ::closedir(dir);
        for (std::size_t i = 0; i < count; ++i) {
            WildcardSearch& search = *searches[i];
            if (!search.matched || directoryLength + search.bestLength >= sizeof directory) continue;
            std::memcpy(directory + directoryLength, search.best, search.bestLength);
            directory[directoryLength + search.bestLength] = '\0';
            // A dangling link is still an entry of the directory: found, size 0.
            struct stat info;
            if (::stat(directory, &info) == 0 || ::lstat(directory, &info) == 0) {
                search.result = FileSearch(sizeOf(info));
            }
        }
    }

    FileSearch findFirstFile(const std::string& path) override {
        // The system takes a path up to its first NUL; a name holding one
        // must not find the file named by the bytes before it.
        if (path.find('\0') != std::string::npos) return FileSearch();
        // Views, not copies: the common plain-name lookup allocates nothing,
        // and a path without '*' or '?' anywhere needs no last component.
        std::string_view whole(path);
        std::size_t slash = std::string_view::npos;
        std::string_view pattern = whole;
        bool wildcard = hasWildcard(whole);
        if (wildcard) {
            slash = whole.rfind('/');
            if (slash != std::string_view::npos) pattern = whole.substr(slash + 1);
            wildcard = hasWildcard(pattern);
        }
        struct stat info;
        if (!wildcard) {
            if (::stat(path.c_str(), &info) != 0) return FileSearch();
            return FileSearch(sizeOf(info));
        }
        // The directory, the best match and the joined path live in buffers
        // on this thread's stack: lookups run on several threads at once,
        // and a lookup allocates nothing. A path too long for them is
        // one the system would refuse anyway.
        char directory[PATH_MAX];
        std::size_t directoryLength = slash == std::string_view::npos ? 2 : slash + 1;
        if (directoryLength >= sizeof directory) return FileSearch();
        std::memcpy(directory, slash == std::string_view::npos ? "./" : path.data(), directoryLength);
        directory[directoryLength] = '\0';
        DIR* dir = ::opendir(directory);
        if (dir == nullptr) return FileSearch();
        char best[NAME_MAX + 1];
        std::size_t bestLength = 0;
        bool matched = false;
        while (struct dirent* item = ::readdir(dir)) {
            std::string_view name(item->d_name);
            if (name == "." || name == "..") continue;
            if (!matchWildcard(pattern, name)) continue;
            if (name.size() >= sizeof best) continue;  // no name of a directory is that long
            if (!matched || name < std::string_view(best, bestLength)) {
                std::memcpy(best, name.data(), name.size());
                bestLength = name.size();
                matched = true;
            }
        }
        ::closedir(dir);
        if (!matched || directoryLength + bestLength >= sizeof directory) return FileSearch();
        std::memcpy(directory + directoryLength, best, bestLength);
        directory[directoryLength + bestLength] = '\0';
        // A dangling link is still an entry of the directory: found, size 0.
        if (::stat(directory, &info) != 0 && ::lstat(directory, &info) != 0) {
            return FileSearch();
        }
        return FileSearch(sizeOf(info));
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

    LookupDiagnosis diagnoseLookup(const std::string& path) override {
        if (path.find('\0') != std::string::npos) return {LookupFailure::BadName, 0};
        std::string directory = directoryOf(path);
        LookupDiagnosis diagnosis = probeDirectory(directory);
        if (diagnosis.failure != LookupFailure::None) return diagnosis;
        std::string_view last = std::string_view(path).substr(path.rfind('/') + 1);
        if (hasWildcard(path) && hasWildcard(last)) {
            // The search lists the directory, which takes the right to read it.
            DIR* dir = ::opendir(directory.c_str());
            if (dir == nullptr) return fromErrno(errno);
            ::closedir(dir);
            if (findFirstFile(path).found()) return {};
            return {LookupFailure::NameMissing, 0};
        }
        struct stat info;
        if (::stat(path.c_str(), &info) == 0) return {};
        diagnosis = fromErrno(errno);
        if (diagnosis.failure == LookupFailure::DirectoryMissing) diagnosis.failure = LookupFailure::NameMissing;
        return diagnosis;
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
