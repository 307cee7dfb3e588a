// The one narrow interface between Fenmar's core and the operating system.
//
// Everything a run needs from the system goes through `Platform`: the files
// of the working directory, the file search for watched files, rename and
// delete, and both clocks. The real implementations live in
// posix_platform.cpp and win32_platform.cpp; tests use FakePlatform.
#ifndef FENMAR_PLATFORM_PLATFORM_H
#define FENMAR_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fenmar {

// Which file a name stands for: the same two numbers for every name and
// every open descriptor of one file (POSIX: device and inode; Windows:
// volume serial number and file index).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    bool operator==(const FileIdentity& other) const { return volume == other.volume && file == other.file; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// What an open file is and holds, read from its descriptor or handle: a
// file written to, truncated or appended to since an earlier reading has
// another size or last-write time (the system's own units).
struct FileState {
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t lastWrite = 0;
    bool operator==(const FileState& other) const {
        return identity == other.identity && size == other.size && lastWrite == other.lastWrite;
    }
    bool operator!=(const FileState& other) const { return !(*this == other); }
};

// What came of taking the lock that gives one run at a time the working
// directory, on the directory or on a file of the run.
enum class DirectoryLock {
    Taken,          // this run has the directory to itself
    HeldElsewhere,  // another run is using the directory
    Unavailable,    // the system cannot lock here
};

// A file opened for reading. `read` gives the number of bytes read, 0 at
// the end of the file, or -1 on a read error.
class InputFile {
public:
    virtual ~InputFile() = default;
    virtual long read(char* buffer, std::size_t size) = 0;
    // The file's state now; false when the system cannot tell it.
    virtual bool state(FileState& state) = 0;
    // Takes the run's lock on this file, exclusive and without waiting.
    // Once taken it is held until the process ends, also after the file
    // is closed.
    virtual DirectoryLock lockForRun() = 0;
};

// A file opened for writing. Each step answers true on success. `sync`
// forces the written bytes to stable storage. `close` is called at most
// once; destroying an unclosed file closes it without reporting.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    virtual bool write(const char* data, std::size_t size) = 0;
    virtual bool sync() = 0;
    virtual bool close() = 0;
    // Which file was created (known from its creation on, also once it is
    // closed); false when the system cannot tell it.
    virtual bool identity(FileIdentity& identity) const = 0;
    // As InputFile::lockForRun.
    virtual DirectoryLock lockForRun() = 0;
};

// The size of a file as the file search reports it: two 32-bit halves.
struct FileSize {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
};

// What a file search found: the size of its first match. Where the system
// keeps a search open (Windows), it stays open while this object lives and
// is closed when it goes away, so no caller can forget to close it. It can
// be moved, not copied. A default-made one found nothing.
class FileSearch {
public:
    // Closes the system's search; it gets what the platform gave along.
    using Closer = void (*)(void* owner, std::uintptr_t search);

    FileSearch() = default;
    explicit FileSearch(FileSize size, Closer closer = nullptr, void* owner = nullptr, std::uintptr_t search = 0)
        : found_(true), size_(size), closer_(closer), owner_(owner), search_(search) {}
    FileSearch(FileSearch&& other) noexcept { take(other); }
    FileSearch& operator=(FileSearch&& other) noexcept {
        if (this != &other) {
            close();
            take(other);
        }
        return *this;
    }
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;
    ~FileSearch() { close(); }

    bool found() const { return found_; }
    FileSize size() const { return size_; }  // {0, 0} when nothing was found

private:
    void close() {
        if (closer_ != nullptr) closer_(owner_, search_);
        closer_ = nullptr;
    }
    void take(FileSearch& other) {
        found_ = other.found_;
        size_ = other.size_;
        closer_ = other.closer_;
        owner_ = other.owner_;
        search_ = other.search_;
        other.closer_ = nullptr;
    }

    bool found_ = false;
    FileSize size_;
    Closer closer_ = nullptr;
    void* owner_ = nullptr;
    std::uintptr_t search_ = 0;
};

// A directory that many names are looked up in, opened once for all of
// them where the system can look a name up relative to it (POSIX: a
// descriptor that needs only the right to search it). It closes itself;
// it can be moved, not copied. An empty one (the default, and what a
// platform without such lookups gives) means: look the joined path up.
class SearchDirectory {
public:
    using Closer = void (*)(std::intptr_t handle);

    SearchDirectory() = default;
    SearchDirectory(std::intptr_t handle, Closer closer) : handle_(handle), closer_(closer) {}
    SearchDirectory(SearchDirectory&& other) noexcept { take(other); }
    SearchDirectory& operator=(SearchDirectory&& other) noexcept {
        if (this != &other) {
            close();
            take(other);
        }
        return *this;
    }
    SearchDirectory(const SearchDirectory&) = delete;
    SearchDirectory& operator=(const SearchDirectory&) = delete;
    ~SearchDirectory() { close(); }

    bool open() const { return closer_ != nullptr; }
    std::intptr_t handle() const { return handle_; }

private:
    void close() {
        if (closer_ != nullptr) closer_(handle_);
        closer_ = nullptr;
    }
    void take(SearchDirectory& other) {
        handle_ = other.handle_;
        closer_ = other.closer_;
        other.closer_ = nullptr;
    }

    std::intptr_t handle_ = 0;
    Closer closer_ = nullptr;
};

// One of several searches whose last components hold wildcards, all in the
// same directory, so that one scan of it can serve them all (see
// Platform::findWildcards).
struct WildcardSearch {
    const std::string* fullPath = nullptr;  // the directory, then the pattern
    std::size_t patternStart = 0;           // where the pattern begins
    FileSearch result;
    // The platform's scratch: the best match so far, and how much of the
    // pattern comes before its first wildcard.
    char best[256];
    std::size_t bestLength = 0;
    bool matched = false;
    std::size_t literalLength = 0;
};

// A broken-down calendar time.
struct CivilTime {
    int year = 0;    // full year, such as 2008
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 60
};

// Why a path cannot be looked up, as the system tells it. Only the dry run
// asks: a normal run never calls the two diagnosis functions below.
enum class LookupFailure {
    None,              // nothing wrong: the path is there (or, for a directory, can be searched)
    NameMissing,       // the directory can be searched; no entry has that name (or matches it)
    DirectoryMissing,  // the directory, or one on the way to it, does not exist
    NotADirectory,     // something on the way is a file, not a directory
    AccessDenied,      // a directory on the way may not be searched (or listed, for a wildcard)
    BadName,           // the system does not take the name: too long, or a byte it refuses
    OtherError,        // any other error; `systemError` holds its code
};

struct LookupDiagnosis {
    LookupFailure failure = LookupFailure::None;
    unsigned long systemError = 0;  // errno or GetLastError, 0 when there is none
};

// One reading of the calendar clock, broken down twice. `localKnown` is
// false when the local breakdown could not be made.
struct CalendarReading {
    bool localKnown = false;
    CivilTime local;
    CivilTime utc;
};

class Platform {
public:
    virtual ~Platform() = default;

    // The directory separator: '\\' on Windows, '/' on POSIX.
    virtual char separator() const = 0;
    // The base directory used when the program's own path has no separator.
    virtual const char* fallbackBaseDirectory() const = 0;

    // Files of the working directory. Both answer null on failure, and
    // neither denies other processes access.
    // Reading takes a regular file (or a link to one), and never waits: a
    // directory, a FIFO or a device does not open.
    virtual std::unique_ptr<InputFile> openForReading(const char* name) = 0;
    // Writing first removes whatever stands at `name` (a stale file, a hard
    // or symbolic link, a FIFO) and then creates a new, empty file there,
    // exclusively: nothing is ever written through a link or into a file
    // that another name shares. Null when the name cannot be removed (a
    // directory stands there) or is taken again before it is created.
    virtual std::unique_ptr<OutputFile> openForWriting(const char* name) = 0;

    // Takes the lock that gives one run at a time the working directory,
    // on the directory itself; once taken it is held until the process
    // ends. Unavailable where the directory cannot be opened for it (the
    // run's user may write and search it but not read it): the run then
    // locks its files instead (InputFile::lockForRun).
    virtual DirectoryLock lockWorkingDirectory() = 0;

    // Which file `name` stands for now, a link followed; false when none.
    virtual bool identify(const char* name, FileIdentity& identity) = 0;

    // Renames `from` over `to`, replacing `to` when it exists; on answering
    // true the rename is on the disk where the system can promise that
    // (Windows), otherwise once syncRenames has answered true.
    virtual bool renameReplacing(const char* from, const char* to) = 0;
    // Deletes a file; the result is not examined by the caller.
    virtual void deleteFile(const char* name) = 0;
    // Makes the renames in the working directory durable. `renamed` names
    // a file that a rename put there, for a system that reaches the file
    // system through one of its files when the directory itself cannot be
    // opened. False when a sync reports failure: the renames may then be
    // lost on a crash.
    virtual bool syncRenames(const char* renamed) = 0;

    // Searches for `path` (the last component may hold '*' and '?'); every
    // failure of the search is "nothing found". Safe to call from several
    // threads at once.
    virtual FileSearch findFirstFile(const std::string& path) = 0;

    // Makes the search of findFirstFile for each of `count` searches, all
    // with the same directory part; a platform may serve them with one scan
    // of that directory. Each result is exactly findFirstFile's.
    virtual void findWildcards(WildcardSearch* const* searches, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) searches[i]->result = findFirstFile(*searches[i]->fullPath);
    }

    // Opens `prefix` (a directory ending in the separator) for lookups of
    // many names under it; empty where the platform has no such lookups or
    // the directory cannot be opened.
    virtual SearchDirectory openSearchDirectory(const std::string& prefix) {
        static_cast<void>(prefix);
        return SearchDirectory();
    }
    // The same as findFirstFile(fullPath), where `fullPath` is the prefix
    // that `directory` was opened for followed, from `nameStart` on, by a
    // name: the answer is exactly findFirstFile's, only perhaps cheaper.
    virtual FileSearch findFirstFileUnder(const SearchDirectory& directory, const std::string& fullPath,
                                          std::size_t nameStart) {
        static_cast<void>(directory);
        static_cast<void>(nameStart);
        return findFirstFile(fullPath);
    }

    // Why findFirstFile finds nothing for `path`: first whether the
    // directory of its last component can be searched, then the name
    // itself. Answers None when the path is there after all.
    virtual LookupDiagnosis diagnoseLookup(const std::string& path) = 0;
    // Whether `directory` (ending in the separator) exists and can be
    // searched; None when it can.
    virtual LookupDiagnosis probeDirectory(const std::string& directory) = 0;

    // The system time in UTC as 100-ns ticks since 1601-01-01, whole
    // milliseconds; none when the clock cannot be read or lies beyond what
    // a FILETIME holds (LargestFileTimeTicks).
    virtual std::optional<std::uint64_t> systemTimeTicks() = 0;
    // The calendar clock, read once and broken down into local and UTC time.
    virtual CalendarReading readCalendar() = 0;
};

// Readies the process for a run, before any file is opened: standard
// input, output and error that are closed are opened on the null device
// (so that no file of the run can become the console), and a console
// write to a closed pipe fails instead of ending the process. False when
// that cannot be done.
bool prepareProcess();

// The platform of the machine the program runs on.
std::unique_ptr<Platform> makeSystemPlatform();

}  // namespace fenmar

#endif
