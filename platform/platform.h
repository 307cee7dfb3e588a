// The one narrow interface between Fenmar's core and the operating system.
//
// Everything a run needs from the system goes through `Platform`: the files
// of the working directory, the file search for watched files, rename and
// delete, and both clocks. The real implementations live in
// posix_platform.cpp and win32_platform.cpp; tests use FakePlatform.
//
// Names and paths are the list's and the command line's own bytes. Where
// the system keeps names as characters (Windows), each name or path of a
// watched file comes with how its bytes are read (`NameEncoding`, and for a
// path joined from a directory prefix and a name, `PathEncoding`); the
// core decides that from the line or argument each part came from
// (platform/utf8.h), and POSIX, whose names are bytes, ignores it.
#ifndef FENMAR_PLATFORM_PLATFORM_H
#define FENMAR_PLATFORM_PLATFORM_H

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

// The size of a file as the file search reports it: two 32-bit halves.
struct FileSize {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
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
    FileSize size;  // {0, 0} when nothing was found
    std::int64_t lastWrite = 0;
    FileSize newestSize;
    std::int64_t newestWrite = 0;
    LookupDiagnosis why;
    bool throughKept = false;
    KeptDirectory keptDirectory;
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

class Platform {
public:
    virtual ~Platform() = default;

    // The directory separator: '\\' on Windows, '/' on POSIX.
    virtual char separator() const = 0;
    // The base directory used when the program's own path has no separator.
    virtual const char* fallbackBaseDirectory() const = 0;

    // Files of the working directory. Both answer null on failure. Neither
    // denies other processes reading or writing the file; a file opened for
    // writing cannot be deleted or renamed by another process while it is
    // open (Windows: it is not shared for deletion).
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
    // run's user may write and search it but not read it); every run also
    // locks its list and new list (InputFile::lockForRun), so that runs
    // with and without the right to read the directory meet.
    virtual DirectoryLock lockWorkingDirectory() = 0;

    // Which file `name` stands for now, a link followed; false when none.
    virtual bool identify(const char* name, FileIdentity& identity) = 0;
    // Whether `path` names a directory that exists (a link to one counts).
    virtual bool isDirectory(const char* path, NameEncoding encoding = NameEncoding::CodePage) = 0;

    // The dry run's questions, answered without changing anything and
    // without taking any lock. Whether a run could put its own file at
    // `name` in the working directory the way `how` says.
    virtual PlacementCheck checkPlacement(const char* name, Placement how) = 0;
    // Whether another run holds the working directory now: a run's lock
    // on the directory itself or on the list `listName`, whichever kind it
    // holds, looked for both whatever this process's own rights (a run
    // that may not read the directory locks only the list).
    virtual RunLockState peekRunLock(const char* listName) = 0;
    // The longest name of one file or directory that the system takes,
    // and the length of `name` as counted against it, which is never more
    // than its bytes (POSIX: NAME_MAX, in bytes; Windows: 255 characters).
    virtual std::size_t longestName() const = 0;
    virtual std::size_t nameLength(std::string_view name, NameEncoding encoding = NameEncoding::CodePage) const = 0;

    // Renames `from` over `to`, replacing `to` when it exists; on answering
    // true the rename is on the disk where the system can promise that
    // (Windows), otherwise once syncRenames has answered true.
    virtual bool renameReplacing(const char* from, const char* to) = 0;
    // The working directory's full name as the system gives it; empty when
    // it cannot tell (a directory that was removed, say).
    virtual std::string workingDirectoryName() = 0;
    // Why the last call of this thread that answered failure (a call of a
    // file of the run included) failed, in the system's words (POSIX:
    // strerror; Windows: FormatMessageA, without its line break), or what
    // stood there instead ("not a regular file"); empty when the system
    // gave no reason.
    virtual std::string lastFailure() = 0;
    // From now on the console gets its bytes as written, each line ending
    // in LF (Windows otherwise writes standard output in text mode, LF as
    // CR LF): for output that is JSON Lines. Nothing where that is so.
    virtual void consoleBytesAsWritten() {}
    // A text of the list that is not valid UTF-8, as UTF-8, for the JSON
    // report: Windows reads it in the code page that its names are read
    // in; false elsewhere, where names are bytes. Safe from every thread.
    virtual bool codePageToUtf8(std::string_view, std::string&) const { return false; }

    // Deletes a file; the result is not examined by the caller.
    virtual void deleteFile(const char* name) = 0;
    // Makes the renames in the working directory durable. `renamed` names
    // a file that a rename put there, for a system that reaches the file
    // system through one of its files when the directory itself cannot be
    // opened. False when a sync reports failure: the renames may then be
    // lost on a crash.
    virtual bool syncRenames(const char* renamed) = 0;

    // Looks up every path of `lookups`, each of them `prefix` followed by
    // a name (which may reach into subdirectories and hold '*' and '?' in
    // its last component), and fills in each result: exactly what a lookup
    // of that path alone gives, only perhaps cheaper. A platform may serve
    // them with fewer calls of the system: the prefix's directory opened
    // once for the names under it, one scan of a directory for all the
    // wildcard names in it, a scan shared with the lookups of other
    // threads, as long as it was made at or after `asked` (the caller's
    // promise that an answer of that moment is good). Safe to call from
    // several threads at once.
    virtual void lookUp(std::string_view prefix, Lookup* lookups, std::size_t count,
                        std::chrono::steady_clock::time_point asked) = 0;
    // Whether `prefix` names the directory `kept` (LookupResult's
    // keptDirectory), by a look at the prefix that began after `ended`, the
    // moment the answers to confirm had all been given, while that opening
    // of it lasted (so that no other directory can have taken its identity
    // meanwhile; an opening closed since is confirmed by the look its thread
    // made just before closing it). A look serves every answer given before
    // it began, of any thread, so a few are made per prefix in a run. False
    // where the platform keeps no directory open.
    virtual bool confirmKept(std::string_view prefix, const KeptDirectory& kept,
                             std::chrono::steady_clock::time_point ended) {
        static_cast<void>(prefix);
        static_cast<void>(kept);
        static_cast<void>(ended);
        return false;
    }
    // Closes every directory kept open for lookups, every thread's, so that
    // the lookups after it need no more descriptors than a serial run's.
    // Called while no lookup runs.
    virtual void closeKeptDirectories() {}

    // A new scratch file; null when none can be made. Its failures, and
    // this one, are told by lastFailure like any other.
    virtual std::unique_ptr<ScratchFile> openScratchFile() = 0;
    // Where scratch files are made, as the system names that place (POSIX:
    // $TMPDIR, or /tmp; Windows: the temporary directory, without its
    // final separator).
    virtual std::string scratchDirectory() = 0;

    // Whether `directory` (ending in the separator) exists and can be
    // searched; None when it can. Only the dry run asks.
    virtual LookupDiagnosis probeDirectory(const std::string& directory, PathEncoding encoding = PathEncoding{}) = 0;

    // How many processors this process may use (its affinity and, where
    // the system has them, its CPU quota), at least 1.
    virtual unsigned usableProcessors() = 0;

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

// The program's arguments as a run takes them, argument zero first, and how
// each is read as a name. POSIX: `argv` as it is. Windows: the wide command
// line split as the C runtime splits it (platform/utf8.h), each argument in
// the ANSI code page when it converts to it without loss (no best-fit
// character, no default character), otherwise in UTF-8, so that a folder
// outside the code page is found and never arrives with a '?' in it.
struct ProgramArguments {
    std::vector<std::string> texts;
    std::vector<NameEncoding> encodings;
};
ProgramArguments readProgramArguments(int argc, char** argv);

// The platform of the machine the program runs on.
std::unique_ptr<Platform> makeSystemPlatform();

}  // namespace fenmar

#endif
