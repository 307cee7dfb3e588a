// What the platform's roles (platform/platform.h) speak of: the identity
// and state of a file, the locks of a run, how a name's bytes are read,
// the files a run opens, what a lookup asks and finds, the calendar.
// Values and small abstract files only; none of it calls the system.
#ifndef FENMAR_PLATFORM_SEAM_TYPES_H
#define FENMAR_PLATFORM_SEAM_TYPES_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    Taken,           // this run has the directory to itself
    HeldElsewhere,   // another run is using the directory
    Unavailable,     // the system cannot lock here (a file system without locks)
    OutOfResources,  // the system has no descriptor or memory for the lock now
};

// How a run puts a file of its own at a name of the working directory.
enum class Placement {
    Create,   // what stands at the name is removed and a new file made there (openForWriting)
    Replace,  // a file of the run is renamed over it (renameReplacing)
};

// Whether a placement could be made now, as far as the system tells
// without making it.
enum class PlacementCheck {
    Possible,        // nothing the system can tell stands in the way
    NoRightsHere,    // this user may not create and rename files in the working directory
    DirectoryThere,  // a directory stands at the name
    ReadOnlyThere,   // a read-only file stands at the name, which the system will not replace (Windows)
    NotPermitted,    // this user may not remove or replace what stands at the name
};

// Whether another run holds the working directory's lock now, as far as
// the system tells without taking it.
enum class RunLockState {
    Free,
    HeldElsewhere,
    Unknown,  // the system cannot tell
};

// How the bytes of a name are read as characters where the system keeps
// names as characters (Windows): in the ANSI code page, as the "A"
// functions read them, or as UTF-8.
enum class NameEncoding : unsigned char {
    CodePage,
    Utf8,
};

// How a path joined from a directory prefix and a name under it is read:
// its first `prefixLength` bytes as `prefix` says, the rest as `name` says.
struct PathEncoding {
    std::size_t prefixLength = 0;
    NameEncoding prefix = NameEncoding::CodePage;
    NameEncoding name = NameEncoding::CodePage;
    // The same for the first `length` bytes of the path alone; within the
    // prefix, read wholly as the prefix is.
    PathEncoding cutTo(std::size_t length) const {
        if (length <= prefixLength) return PathEncoding{length, prefix, prefix};
        return *this;
    }
};

// A file opened for reading. `read` gives the number of bytes read, 0 at
// the end of the file, or -1 on a read error.
class InputFile {
public:
    virtual ~InputFile() = default;
    virtual long read(char* buffer, std::size_t size) = 0;
    // The file's state now; false when the system cannot tell it.
    virtual bool state(FileState& state) = 0;
    // Takes the run's lock on this file, exclusive and without waiting,
    // so that it meets the lock of every other run on the same file,
    // whatever that run's rights (where the system emulates such locks by
    // locks on byte ranges, which take a file open for writing, the file
    // is reached for writing for it). Once taken it is held until the
    // process ends, also after the file is closed.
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

// A file for the program's own use while it runs, in the system's place
// for temporary files, that no other program finds by name and that goes
// away by itself with this object or the process, however it ends. It is
// written through OutputFile (whose `close` only ends the writing), then
// read back.
class ScratchFile : public OutputFile {
public:
    // Reads from `offset` on: the number of bytes read, 0 at the end, -1 on
    // a read error.
    virtual long readAt(std::uint64_t offset, char* buffer, std::size_t size) = 0;
    // Nothing of it need reach the disk, and it is no file of the run.
    bool sync() override { return true; }
    bool close() override { return true; }
    bool identity(FileIdentity&) const override { return false; }
    DirectoryLock lockForRun() override { return DirectoryLock::Unavailable; }
};


// Why a path cannot be looked up, as the system tells it. A run only asks
// whether something was found; the dry run says why not.
enum class LookupFailure {
    None,              // nothing wrong: the path is there (or, for a directory, can be searched)
    NameMissing,       // the directory can be searched; no entry has that name (or matches it)
    DirectoryMissing,  // the directory, or one on the way to it, does not exist
    NotADirectory,     // something on the way is a file, not a directory
    AccessDenied,      // a directory on the way may not be searched (or listed, for a wildcard)
    BadName,           // the system does not take the name: too long, or a byte it refuses
    OutOfResources,    // the system ran out of descriptors or memory for the lookup
    OtherError,        // any other error; `systemError` holds its code
};

struct LookupDiagnosis {
    LookupFailure failure = LookupFailure::None;
    unsigned long systemError = 0;  // errno or GetLastError, 0 when there is none
};

// What the lookup of one path found: whether anything is there (for a
// last component with '*' or '?', whether anything matches), the size and
// last-write time of the first match and of the newest one (the same for a
// plain name, and unless the lookup asked for the newest); when nothing
// was found, why, as far as the lookup itself saw. Times are FILETIME
// ticks: 100 ns since 1601-01-01 UTC.
//
// `throughKept`: the answer came through a directory that the platform
// kept open for the prefix (`keptDirectory`), not by the
// path itself. That directory is the one the prefix named when it was
// opened; once the prefix names another one (a directory replaced by a
// rename), its answers are the old directory's. An answer through it that
// tells against the file (nothing found; a time or size that a rule finds
// wanting) stands only once confirmKept has answered true for it;
// otherwise the path is looked up again by itself (Platform::lookUp with
// no prefix).
// A directory that the platform kept open for a prefix: which directory it
// is, and which opening of it (a number never given twice in a process):
// while that opening lasts, no other directory can take its identity.
struct KeptDirectory {
    FileIdentity identity;
    std::uint64_t opening = 0;
    bool operator==(const KeptDirectory& other) const {
        return identity == other.identity && opening == other.opening;
    }
    bool operator!=(const KeptDirectory& other) const { return !(*this == other); }
};

struct LookupResult {
    bool found = false;
    std::uint64_t size = 0;  // the whole size, all 64 bits; 0 when nothing was found
    std::int64_t lastWrite = 0;
    std::uint64_t newestSize = 0;
    std::int64_t newestWrite = 0;
    LookupDiagnosis why;
    bool throughKept = false;
    KeptDirectory keptDirectory;
};

// What a thread has used so far, as the platform tells it
// (FileSearch::threadUsage): its processor time; how often it gave its
// processor up to wait (for storage, or for another thread), as opposed
// to having it taken away; and of those, how often and how long it waited
// for the process's other threads (a lock they held, a directory one of
// them was opening or reading). Two readings on one thread give what
// happened between them. `known` false where the system cannot tell.
struct ThreadUsage {
    bool known = false;
    std::chrono::nanoseconds processor{0};
    std::uint64_t waits = 0;
    std::uint64_t heldUps = 0;
    std::chrono::nanoseconds heldUpTime{0};
    ThreadUsage since(const ThreadUsage& before) const {
        ThreadUsage used;
        used.known = known && before.known;
        if (used.known) {
            used.processor = processor - before.processor;
            used.waits = waits - before.waits;
            used.heldUps = heldUps - before.heldUps;
            used.heldUpTime = heldUpTime - before.heldUpTime;
        }
        return used;
    }
};

// One lookup of a batch (Platform::lookUp): the path, whose bytes the
// caller keeps alive and unchanged during the call, whether the newest of
// several matches is wanted too (every match is then looked at, from the
// same scan), what was found there, and how the path's bytes are read.
struct Lookup {
    Lookup() = default;
    Lookup(std::string_view lookedUp, bool newestToo, LookupResult found = {}, PathEncoding how = {})
        : path(lookedUp), newest(newestToo), result(found), encoding(how) {}
    std::string_view path;
    bool newest = false;
    LookupResult result;
    PathEncoding encoding;
};

// Where the last component of `path` begins: after its last separator
// (Windows takes '/' as one too), or 0.
inline std::size_t lastComponentStart(std::string_view path, char separator) {
    std::size_t cut = separator == '\\' ? path.find_last_of("\\/") : path.rfind(separator);
    return cut == std::string_view::npos ? 0 : cut + 1;
}

// A broken-down calendar time.
struct CivilTime {
    int year = 0;    // full year, such as 2008
    int month = 0;   // 1 to 12
    int day = 0;     // 1 to 31
    int hour = 0;    // 0 to 23
    int minute = 0;  // 0 to 59
    int second = 0;  // 0 to 60
};

// One reading of the calendar clock, broken down twice. `localKnown` is
// false when the local breakdown could not be made.
struct CalendarReading {
    bool localKnown = false;
    CivilTime local;
    CivilTime utc;
};

}  // namespace fenmar

#endif
