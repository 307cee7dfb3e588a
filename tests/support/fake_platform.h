// A platform for tests: an in-memory working directory, a scripted file
// search, a settable clock, faults to inject, and a log of the calls that
// change files.
#ifndef FENMAR_TESTS_SUPPORT_FAKE_PLATFORM_H
#define FENMAR_TESTS_SUPPORT_FAKE_PLATFORM_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fenmar {

// A size as tests write it, in the two halves that the Windows search
// gives; the seam takes it whole.
struct FileSize {
    std::uint32_t high = 0;
    std::uint32_t low = 0;
    constexpr operator std::uint64_t() const { return (static_cast<std::uint64_t>(high) << 32) | low; }
};

class FakePlatform : public Platform {
public:
    // Faults for one file opened for writing.
    struct WriteFaults {
        long failWritesAfter = -1;  // bytes accepted before writes fail; -1 never
        bool failSync = false;
        bool failClose = false;
    };

    explicit FakePlatform(char separator = '/');

    // The working directory: file name to contents.
    std::map<std::string, std::string> files;
    // Names in the working directory that are directories.
    std::set<std::string> directories;
    // What the file search finds: full path to size. Paths whose last
    // component holds '*' or '?' match these keys in ascending order.
    std::map<std::string, FileSize, std::less<>> watched;
    // The last-write times of watched files (FILETIME ticks); 0 when not
    // listed.
    std::map<std::string, std::int64_t, std::less<>> watchedTimes;

    // Why a lookup finds nothing, by path (a path that is not listed is
    // NameMissing), and what the dry run's probe of a directory answers (a
    // directory that is not listed can be searched).
    std::map<std::string, LookupDiagnosis, std::less<>> lookupDiagnoses;
    std::map<std::string, LookupDiagnosis> directoryDiagnoses;
    // What usableProcessors and concurrentLookups answer, and whether
    // scratch files can be made.
    unsigned processors = 4;
    unsigned lookupThreads = UnboundedLookups;
    bool scratchWorks = true;
    // Bytes a scratch file holds before its writes fail, and the offset
    // from which its reads fail; -1 never. Its failures set failureText.
    long scratchRoom = -1;
    long scratchUnreadableFrom = -1;

    std::set<std::string> failCreate;        // openForWriting fails
    std::set<std::string> failRenameFrom;    // renameReplacing from this name fails
    std::map<std::string, WriteFaults> writeFaults;
    std::map<std::string, long> failReadsAfter;  // bytes read before reads fail
    // Bytes read before memory runs out: the next read throws std::bad_alloc,
    // as growing a line past what the process may use does.
    std::map<std::string, long> memoryRunsOutAfter;
    std::size_t readChunk = 4096;            // bytes given by one read at most

    // Whether this user may create and rename files in the working
    // directory: when not, openForWriting and renameReplacing fail.
    bool workingDirectoryWritable = true;
    // Names at which a read-only file stands (nothing is renamed over
    // them), and names whose file this user may not remove or replace.
    std::set<std::string> readOnly;
    std::set<std::string> mayNotReplace;

    // What lockWorkingDirectory answers, and what the lock of a file of
    // the run answers (logged "lock-file NAME"). peekRunLock tells from
    // them whether a run would find the directory held, or with
    // `lockVisible` false that it cannot tell.
    DirectoryLock lock = DirectoryLock::Taken;
    DirectoryLock fileLock = DirectoryLock::Taken;
    bool lockVisible = true;
    // The longest name of one file the system takes (longestName).
    std::size_t nameLimit = 255;
    // Whether syncRenames reports failure.
    bool failDirectorySync = false;
    // The working directory's name, and the system's words for whatever
    // failed last.
    std::string workingDirectory = "/srv/feeds";
    std::string failureText = "Input/output error";

    // Called after every read of a file of the working directory with the
    // file's name and the bytes read from it so far: the place for a test
    // to change files while a run reads its list.
    std::function<void(const std::string& name, std::size_t bytesRead)> onRead;
    // Called when the lock of a file of the run is asked for, before it answers.
    std::function<void(const std::string& name)> onLockFile;
    // Called when a file of the run is synced, after it is logged.
    std::function<void(const std::string& name)> onSync;
    // Another program writes to `name` in place: its last-write time moves
    // on (set `files[name]` for what it writes).
    void touch(const std::string& name);
    // Another program puts a new file at `name` (a rename over it): the
    // name stands for another file, whose contents are `contents`.
    void replace(const std::string& name, std::string contents);
    // The file's identity and last-write time, as the platform tells them.
    FileIdentity identityOf(const std::string& name);
    std::int64_t lastWriteOf(const FileIdentity& identity) const;

    // What each lookup adds to its thread's usage (threadUsage).
    ThreadUsage usagePerLookup;

    bool clockWorks = true;
    std::uint64_t ticks = 0;
    CalendarReading calendar;

    // Sets the UTC clock and the local calendar from one UTC time given
    // as civil fields, with the local time `offsetMinutes` ahead of UTC.
    void setTime(int year, int month, int day, int hour, int minute, int second, int millisecond = 0,
                 int offsetMinutes = 0);

    // The calls, in the order they were made; the file search may be called
    // from several threads at once, so they add to it through log().
    // "open-read NAME", "open-write NAME", "sync NAME", "close NAME",
    // "rename FROM TO", "delete NAME", "sync-dir", "lock", "lock-file
    // NAME", "find PATH", "scan DIRECTORY" (once for all the wildcard paths
    // of one directory in one lookUp call, before their "find"),
    // "probe-dir DIRECTORY", "open-scratch", "check NAME", "peek-lock".
    std::vector<std::string> calls;
    // How the platform was told to read each path it was asked about, the
    // last time: lookups by path, the dry run's probes by directory, the
    // directory check of a directory argument and the length of a name.
    std::map<std::string, PathEncoding> lookupEncodings;
    std::map<std::string, PathEncoding> probeEncodings;
    std::map<std::string, NameEncoding> directoryEncodings;
    mutable std::map<std::string, NameEncoding> lengthEncodings;

    char separator() const override { return separator_; }
    const char* fallbackBaseDirectory() const override { return fallback_.c_str(); }
    std::unique_ptr<InputFile> openForReading(const char* name) override;
    std::unique_ptr<OutputFile> openForWriting(const char* name) override;
    bool identify(const char* name, FileIdentity& identity) override;
    // A path that is in `directories`, with or without separators at its end.
    bool isDirectory(const char* path, NameEncoding encoding) override;
    PlacementCheck checkPlacement(const char* name, Placement how) override;  // logged "check NAME"
    RunLockState peekRunLock(const char* listName) override;                  // logged "peek-lock"
    std::size_t longestName() const override { return nameLimit; }
    std::size_t nameLength(std::string_view name, NameEncoding encoding) const override;
    bool renameReplacing(const char* from, const char* to) override;
    std::string workingDirectoryName() override { return workingDirectory; }
    std::string lastFailure() override { return failureText; }
    void deleteFile(const char* name) override;
    bool syncRenames(const char* renamed) override;
    DirectoryLock lockWorkingDirectory() override;
    void lookUp(std::string_view prefix, Lookup* lookups, std::size_t count,
                std::chrono::steady_clock::time_point asked) override;
    std::unique_ptr<ScratchFile> openScratchFile() override;
    std::string scratchDirectory() override { return "/fake-tmp"; }
    unsigned usableProcessors() override { return processors; }
    unsigned concurrentLookups() override { return lookupThreads; }
    // The usage of the calling thread: what its lookups have added up to,
    // each adding `usagePerLookup`; unknown while that is.
    ThreadUsage threadUsage() override;

    LookupDiagnosis probeDirectory(const std::string& directory, PathEncoding encoding) override;
    std::optional<std::uint64_t> systemTimeTicks() override;
    CalendarReading readCalendar() override { return calendar; }

    // Adds `call` to calls; safe from any thread.
    void log(std::string call);

protected:
    // The lookup of one path, as lookUp makes it for each: a scripted one
    // from `watched`, `watchedTimes` and `lookupDiagnoses`, logged "find
    // PATH"; `newest` as in Lookup. Tests may make it otherwise; it may be
    // called on several threads at once.
    virtual LookupResult find(std::string_view path, bool newest);

private:

    char separator_;
    std::string fallback_;
    mutable std::mutex logMutex_;
    // Which file each name stands for, and each file's last-write time.
    std::map<std::string, std::uint64_t> fileNumbers_;
    std::map<std::uint64_t, std::int64_t> lastWrites_;
    std::uint64_t lastFileNumber_ = 0;
};

// 100-ns ticks since 1601-01-01 of a UTC civil time.
std::uint64_t ticksFromCivil(int year, int month, int day, int hour, int minute, int second,
                             int millisecond = 0);

}  // namespace fenmar

#endif
