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
#include <string>

namespace fenmar {

// A file opened for reading. `read` gives the number of bytes read, 0 at
// the end of the file, or -1 on a read error.
class InputFile {
public:
    virtual ~InputFile() = default;
    virtual long read(char* buffer, std::size_t size) = 0;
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
};

// The size of a file as the file search reports it: two 32-bit halves.
struct FileSize {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
};

// An open file search; 0 means the search did not open (nothing found).
using SearchHandle = std::uintptr_t;
constexpr SearchHandle NoSearch = 0;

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

    // Files of the working directory. Both answer null on failure. A file
    // opened for writing is created when missing and emptied when present.
    // Neither denies other processes access. A directory cannot be opened.
    virtual std::unique_ptr<InputFile> openForReading(const char* name) = 0;
    virtual std::unique_ptr<OutputFile> openForWriting(const char* name) = 0;

    // Renames `from` over `to`, replacing `to` when it exists.
    virtual bool renameReplacing(const char* from, const char* to) = 0;
    // Deletes a file; the result is not examined by the caller.
    virtual void deleteFile(const char* name) = 0;
    // Makes the renames in the working directory durable (a no-op where
    // the file system needs no such step).
    virtual bool syncWorkingDirectory() = 0;

    // Starts a file search for `path` (the last component may hold '*' and
    // '?'). On a match fills `size` with that of the first match and
    // answers an open handle; otherwise answers NoSearch.
    virtual SearchHandle findFirstFile(const std::string& path, FileSize* size) = 0;
    // Closes a search that findFirstFile opened.
    virtual void findClose(SearchHandle search) = 0;

    // Why findFirstFile finds nothing for `path`: first whether the
    // directory of its last component can be searched, then the name
    // itself. Answers None when the path is there after all.
    virtual LookupDiagnosis diagnoseLookup(const std::string& path) = 0;
    // Whether `directory` (ending in the separator) exists and can be
    // searched; None when it can.
    virtual LookupDiagnosis probeDirectory(const std::string& directory) = 0;

    // The system time in UTC as 100-ns ticks since 1601-01-01, whole
    // milliseconds. Answers false when the clock cannot be read.
    virtual bool systemTimeTicks(std::uint64_t* ticks) = 0;
    // The calendar clock, read once and broken down into local and UTC time.
    virtual CalendarReading readCalendar() = 0;
};

// The platform of the machine the program runs on.
std::unique_ptr<Platform> makeSystemPlatform();

}  // namespace fenmar

#endif
