// The POSIX implementation of Platform.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/civil_time.h"
#include "platform/platform.h"
#include "platform/wildcard.h"

namespace fenmar {
namespace {

class PosixInputFile final : public InputFile {
public:
    explicit PosixInputFile(int fd) : fd_(fd) {}
    ~PosixInputFile() override { ::close(fd_); }
    long read(char* buffer, std::size_t size) override {
        for (;;) {
            ssize_t got = ::read(fd_, buffer, size);
            if (got >= 0) return static_cast<long>(got);
            if (errno != EINTR) return -1;
        }
    }

private:
    int fd_;
};

class PosixOutputFile final : public OutputFile {
public:
    explicit PosixOutputFile(int fd) : fd_(fd) {}
    ~PosixOutputFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool write(const char* data, std::size_t size) override {
        while (size > 0) {
            ssize_t put = ::write(fd_, data, size);
            if (put < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            data += put;
            size -= static_cast<std::size_t>(put);
        }
        return true;
    }
    bool sync() override { return ::fsync(fd_) == 0; }
    bool close() override {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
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

constexpr SearchHandle OpenSearch = 1;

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
        int fd = ::open(name, O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat info;
        if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<PosixInputFile>(fd);
    }

    std::unique_ptr<OutputFile> openForWriting(const char* name) override {
        int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixOutputFile>(fd);
    }

    bool renameReplacing(const char* from, const char* to) override {
        return ::rename(from, to) == 0;
    }

    void deleteFile(const char* name) override { ::unlink(name); }

    bool syncWorkingDirectory() override {
        int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return false;
        bool synced = ::fsync(fd) == 0;
        ::close(fd);
        return synced;
    }

    SearchHandle findFirstFile(const std::string& path, FileSize* size) override {
        // The system takes a path up to its first NUL; a name holding one
        // must not find the file named by the bytes before it.
        if (path.find('\0') != std::string::npos) return NoSearch;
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
            if (::stat(path.c_str(), &info) != 0) return NoSearch;
            *size = sizeOf(info);
            return OpenSearch;
        }
        // The search's strings are members, reused from lookup to lookup.
        std::string& directory = searchDirectory_;
        if (slash == std::string_view::npos) {
            directory.assign("./");
        } else {
            directory.assign(path, 0, slash + 1);
        }
        DIR* dir = ::opendir(directory.c_str());
        if (dir == nullptr) return NoSearch;
        std::string& best = bestMatch_;
        bool matched = false;
        while (struct dirent* item = ::readdir(dir)) {
            std::string_view name(item->d_name);
            if (name == "." || name == "..") continue;
            if (!matchWildcard(pattern, name)) continue;
            if (!matched || name < best) {
                best.assign(name);
                matched = true;
            }
        }
        ::closedir(dir);
        if (!matched) return NoSearch;
        std::string& found = matchPath_;
        found.assign(directory);
        found.append(best);
        // A dangling link is still an entry of the directory: found, size 0.
        if (::stat(found.c_str(), &info) != 0 && ::lstat(found.c_str(), &info) != 0) {
            return NoSearch;
        }
        *size = sizeOf(info);
        return OpenSearch;
    }

    void findClose(SearchHandle) override {}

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
            FileSize ignored;
            if (findFirstFile(path, &ignored) != NoSearch) return {};
            return {LookupFailure::NameMissing, 0};
        }
        struct stat info;
        if (::stat(path.c_str(), &info) == 0) return {};
        diagnosis = fromErrno(errno);
        if (diagnosis.failure == LookupFailure::DirectoryMissing) diagnosis.failure = LookupFailure::NameMissing;
        return diagnosis;
    }

    bool systemTimeTicks(std::uint64_t* ticks) override {
        struct timespec now;
        if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
        long long seconds = static_cast<long long>(now.tv_sec) + 11644473600LL;
        if (seconds < 0) return false;
        *ticks = static_cast<std::uint64_t>(seconds) * 10000000ULL +
                 static_cast<std::uint64_t>(now.tv_nsec / 1000000) * 10000ULL;
        return true;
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

private:
    std::string searchDirectory_;
    std::string bestMatch_;
    std::string matchPath_;
};

}  // namespace

std::unique_ptr<Platform> makeSystemPlatform() { return std::make_unique<PosixPlatform>(); }

}  // namespace fenmar
