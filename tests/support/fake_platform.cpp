/*
 * Answers the program's platform calls from maps and flags in memory, so that a test can script
 * files, faults, lookups and the clock, then read back the calls made. A name and its file are
 * kept apart: fileNumbers_ tells which numbered file a name stands for now, and last-write times
 * belong to the number. Opened files hold a reference to their FakePlatform and use its maps,
 * hooks and log, so it must outlive them. Lookups pass from lookUp to the virtual find, possibly
 * on several threads; logMutex_ guards the log and the encodings recorded there, but not the
 * scripted maps, which a test must fill beforehand.
 */
#include "tests/support/fake_platform.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/file_time.h"
#include "platform/wildcard.h"

namespace fenmar {

namespace {

// Reads from a copy of the contents made at opening. A hook that changes the platform's files in
// the middle of a read therefore alters what state() reports, but not the bytes still to come.
class FakeInputFile final : public InputFile {
public:
    FakeInputFile(FakePlatform& owner, std::string name, std::string contents, std::size_t chunk, long failAfter,
                  long memoryAfter)
        : owner_(owner),
          name_(std::move(name)),
          identity_(owner.identityOf(name_)),
          contents_(std::move(contents)),
          chunk_(chunk),
          failAfter_(failAfter),
          memoryAfter_(memoryAfter) {}
    long read(char* buffer, std::size_t size) override {
        // Tested before the end of the contents, so it throws even when nothing is left to read.
        // The limit does not shorten the read that crosses it: with memoryAfter 10 and a chunk of
        // 4, reads end at 4, 8 and 12, and the fourth throws.
        if (memoryAfter_ >= 0 && at_ >= static_cast<std::size_t>(memoryAfter_)) throw std::bad_alloc();
        // At the end of the contents the last term is 0, so the read returns 0, which stands for
        // end of file.
        std::size_t limit = std::min({size, chunk_, contents_.size() - at_});
        if (failAfter_ >= 0) {
            // Unlike the memory limit, this one cuts the read short: with failAfter 10, a chunk of
            // 4 and longer contents, the reads give 4, 4 and 2 bytes, then -1. If failAfter equals
            // the length of the contents, the reader gets -1 in place of the end of file.
            std::size_t allowed = at_ < static_cast<std::size_t>(failAfter_) ? failAfter_ - at_ : 0;
            if (allowed == 0) return -1;
            limit = std::min(limit, allowed);
        }
        std::memcpy(buffer, contents_.data() + at_, limit);
        at_ += limit;
        // Called once at_ has moved on, so the hook sees the total including this read. It also
        // runs for the read of 0 bytes at the end, but not for one that fails or throws.
        if (owner_.onRead) owner_.onRead(name_, at_);
        return static_cast<long>(limit);
    }
    bool state(FileState& state) override {
        state.identity = identity_;
        // While the name still stands for this file, what is written to it
        // is this file's; a file put in its place leaves it as it was.
        bool same = owner_.identityOf(name_) == identity_;
        // After deleteFile the name has lost its number, and identityOf has just given it a fresh
        // one, so the comparison fails and the size comes from the copy.
        state.size = same ? owner_.files[name_].size() : contents_.size();
        // Looked up by the file's number rather than its name, so a touch of a later file of the
        // same name does not show here.
        state.lastWrite = owner_.lastWriteOf(identity_);
        return true;
    }
    DirectoryLock lockForRun() override {
        owner_.log("lock-file " + name_);
        if (owner_.onLockFile) owner_.onLockFile(name_);
        return owner_.fileLock;
    }

private:
    FakePlatform& owner_;
    std::string name_;
    // Initialised from name_, so it must stay declared after it.
    FileIdentity identity_;
    std::string contents_;
    std::size_t at_ = 0;
    std::size_t chunk_;
    long failAfter_;
    long memoryAfter_;
};

// Writes straight into the platform's files, so a test sees partial contents as soon as write
// returns, before any sync or close.
class FakeOutputFile final : public OutputFile {
public:
    // Takes the identity at opening; openForWriting must have given the name its new number by
    // then.
    FakeOutputFile(FakePlatform& owner, std::string name, FakePlatform::WriteFaults faults)
        : owner_(owner), name_(std::move(name)), identity_(owner.identityOf(name_)), faults_(faults) {}
    bool write(const char* data, std::size_t size) override {
        if (closed_) return false;
        std::string& contents = owner_.files[name_];
        if (faults_.failWritesAfter >= 0) {
            // What still fits before the scripted failure. With failWritesAfter 10 and 8 bytes
            // written, a write of 5 stores 2 and fails; a write of exactly 2 succeeds, and the
            // next byte fails.
            std::size_t room = static_cast<std::size_t>(faults_.failWritesAfter) > written_
                                   ? faults_.failWritesAfter - written_
                                   : 0;
            if (size > room) {
                contents.append(data, room);
                written_ += room;
                return false;
            }
        }
        contents.append(data, size);
        written_ += size;
        return true;
    }
    bool sync() override {
        owner_.log("sync " + name_);
        if (owner_.onSync) owner_.onSync(name_);
        return !faults_.failSync;
    }
    bool close() override {
        owner_.log("close " + name_);
        // Set even when the close is scripted to fail, so later writes are refused either way.
        closed_ = true;
        return !faults_.failClose;
    }
    bool identity(FileIdentity& identity) const override {
        identity = identity_;
        return true;
    }
    DirectoryLock lockForRun() override {
        owner_.log("lock-file " + name_);
        if (owner_.onLockFile) owner_.onLockFile(name_);
        return owner_.fileLock;
    }

private:
    FakePlatform& owner_;
    std::string name_;
    FileIdentity identity_;
    FakePlatform::WriteFaults faults_;
    std::size_t written_ = 0;
    bool closed_ = false;
};

}  // namespace

// The separator also picks the fallback directory's style. The clock starts at a fixed instant,
// with local time equal to UTC, so results do not depend on the machine's clock.
FakePlatform::FakePlatform(char separator)
    : separator_(separator), fallback_(separator == '\\' ? "c:\\" : "/") {
    setTime(2008, 6, 15, 12, 0, 0);
}

// Counts years from March, so that the leap day falls at the end of a year and month lengths
// follow one formula. For 2008-06-15: era 5, yoe 8, doy 92 + 14 = 106, doe 2920 + 2 + 106 = 3028,
// and days = 730485 + 3028 - 719468 = 14045.
std::uint64_t ticksFromCivil(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    // Days since 1970-01-01 of a proleptic Gregorian date.
    int y = year - (month <= 2 ? 1 : 0);
    // Division truncates towards zero; taking off 399 first makes it round down for negative
    // years, so yoe stays within 0 to 399.
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153LL * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long long days = era * 146097 + doe - 719468;
    long long seconds = days * 86400LL + hour * 3600LL + minute * 60LL + second +
                        static_cast<long long>(FileTimeEpochOffsetSeconds);
    return static_cast<std::uint64_t>(seconds) * TicksPerSecond +
           static_cast<std::uint64_t>(millisecond) * TicksPerMillisecond;
}

// Sets ticks and both calendar readings together, so they describe one instant. A test that
// assigns ticks directly leaves the calendar where it was.
void FakePlatform::setTime(int year, int month, int day, int hour, int minute, int second, int millisecond,
                           int offsetMinutes) {
    ticks = ticksFromCivil(year, month, day, hour, minute, second, millisecond);
    calendar.utc = CivilTime{year, month, day, hour, minute, second};
    // Local time: shift the instant and break it down again.
    std::uint64_t local = ticks + static_cast<std::int64_t>(offsetMinutes) * 600000000LL;
    long long totalSeconds =
        static_cast<long long>(local / TicksPerSecond) - static_cast<long long>(FileTimeEpochOffsetSeconds);
    long long days = totalSeconds / 86400;
    long long rest = totalSeconds % 86400;
    // For a local time before 1970 the remainder is negative: -1 second gives day 0 and rest -1,
    // corrected here to day -1 and 86399, that is 23:59:59 of the day before.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    long long z = days + 719468;
    // The reverse of ticksFromCivil. Day 14045 gives z 733513, era 5, doe 3028, yoe 8, doy 106 and
    // mp 3, which is the 15th of month 6 in 2008.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they get the year added back.
    int yr = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
    calendar.local = CivilTime{yr, m, d, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                               static_cast<int>(rest % 60)};
    calendar.localKnown = true;
}

std::unique_ptr<InputFile> FakePlatform::openForReading(const char* name) {
    log(std::string("open-read ") + name);
    auto found = files.find(name);
    // A name listed as a directory cannot be opened even if files holds it too.
    if (found == files.end() || directories.count(name) != 0) return nullptr;
    auto fault = failReadsAfter.find(name);
    long failAfter = fault == failReadsAfter.end() ? -1 : fault->second;
    auto memory = memoryRunsOutAfter.find(name);
    long memoryAfter = memory == memoryRunsOutAfter.end() ? -1 : memory->second;
    return std::make_unique<FakeInputFile>(*this, name, found->second, readChunk, failAfter, memoryAfter);
}

std::unique_ptr<OutputFile> FakePlatform::openForWriting(const char* name) {
    log(std::string("open-write ") + name);
    // Refused before anything changes, so a failed opening leaves the old contents and the old
    // number in place.
    if (failCreate.count(name) != 0 || directories.count(name) != 0 || !workingDirectoryWritable ||
        mayNotReplace.count(name) != 0) {
        return nullptr;
    }
    files[name].clear();
    fileNumbers_[name] = ++lastFileNumber_;  // a new file
    auto faults = writeFaults.find(name);
    return std::make_unique<FakeOutputFile>(*this, name,
                                            faults == writeFaults.end() ? WriteFaults{} : faults->second);
}

// Moves the contents and the file's number to the new name. A file that stood there loses its
// name, and a reader that has it open then reports the size of its own copy.
bool FakePlatform::renameReplacing(const char* from, const char* to) {
    log(std::string("rename ") + from + " " + to);
    auto source = files.find(from);
    if (source == files.end() || failRenameFrom.count(from) != 0 || directories.count(to) != 0 ||
        !workingDirectoryWritable || readOnly.count(to) != 0 || mayNotReplace.count(to) != 0) {
        return false;
    }
    std::string contents = std::move(source->second);
    files.erase(source);
    files[to] = std::move(contents);
    // Read before the old name is erased below; afterwards identityOf would hand out a new number,
    // and the renamed file would lose its identity and last-write time.
    fileNumbers_[to] = identityOf(from).file;
    fileNumbers_.erase(from);
    return true;
}

void FakePlatform::deleteFile(const char* name) {
    log(std::string("delete ") + name);
    files.erase(name);
    fileNumbers_.erase(name);
}

FileIdentity FakePlatform::identityOf(const std::string& name) {
    // A file that a test put in place gets its number when first asked.
    std::uint64_t& number = fileNumbers_[name];
    // Zero marks a name without a number; the count is raised before use, so real numbers start at
    // 1.
    if (number == 0) number = ++lastFileNumber_;
    return FileIdentity{1, number};
}

std::int64_t FakePlatform::lastWriteOf(const FileIdentity& identity) const {
    auto found = lastWrites_.find(identity.file);
    return found == lastWrites_.end() ? 0 : found->second;
}

// Keeps the file's number, so an open reader sees the same identity with a later write time;
// replace does the opposite and changes the number.
void FakePlatform::touch(const std::string& name) { ++lastWrites_[identityOf(name).file]; }

void FakePlatform::replace(const std::string& name, std::string contents) {
    files[name] = std::move(contents);
    fileNumbers_[name] = ++lastFileNumber_;
}

// Directories get numbers from the same count as files, so the two cannot share an identity.
bool FakePlatform::identify(const char* name, FileIdentity& identity) {
    if (files.count(name) == 0 && directories.count(name) == 0) return false;
    identity = identityOf(name);
    return true;
}

// Counts bytes whatever the encoding, and only records which encoding was asked for.
std::size_t FakePlatform::nameLength(std::string_view name, NameEncoding encoding) const {
    std::lock_guard<std::mutex> guard(logMutex_);
    lengthEncodings[std::string(name)] = encoding;
    return name.size();
}

bool FakePlatform::isDirectory(const char* path, NameEncoding encoding) {
    // Recorded under the path as given, before separators are stripped; a test must look it up
    // with the same ending.
    directoryEncodings[path] = encoding;
    std::string name = path;
    while (name.size() > 1 && name.back() == separator_) name.pop_back();
    return directories.count(name) != 0;
}

// Changes nothing but the log. Where several obstacles hold, the first one tested is the answer,
// and a read-only file matters only for Placement::Replace.
PlacementCheck FakePlatform::checkPlacement(const char* name, Placement how) {
    log(std::string("check ") + name);
    if (!workingDirectoryWritable) return PlacementCheck::NoRightsHere;
    if (directories.count(name) != 0) return PlacementCheck::DirectoryThere;
    if (how == Placement::Replace && readOnly.count(name) != 0) return PlacementCheck::ReadOnlyThere;
    if (mayNotReplace.count(name) != 0) return PlacementCheck::NotPermitted;
    return PlacementCheck::Possible;
}

RunLockState FakePlatform::peekRunLock(const char* listName) {
    log("peek-lock");
    // Comes first, so the scripted locks have no effect on the answer while they are not visible.
    if (!lockVisible) return RunLockState::Unknown;
    // Another run's lock on the directory or on the list, if there is one
    // to open.
    bool listThere = files.count(listName) != 0 && directories.count(listName) == 0;
    bool held = lock == DirectoryLock::HeldElsewhere || (listThere && fileLock == DirectoryLock::HeldElsewhere);
    return held ? RunLockState::HeldElsewhere : RunLockState::Free;
}

DirectoryLock FakePlatform::lockWorkingDirectory() {
    log("lock");
    return lock;
}

bool FakePlatform::syncRenames(const char*) {
    log("sync-dir");
    return !failDirectorySync;
}

void FakePlatform::log(std::string call) {
    // The mutex is not recursive: a caller that already holds logMutex_ must release it before it
    // logs.
    std::lock_guard<std::mutex> hold(logMutex_);
    calls.push_back(std::move(call));
}

namespace {

// A scratch file in memory, apart from the working directory's files;
// its writes fail once it holds `room` bytes (the failing one stores what
// fits, as on a full disk), its reads from `unreadable` on. A failure
// leaves its words in `failure`, as the system's last failure.
class FakeScratchFile final : public ScratchFile {
public:
    FakeScratchFile(long room, long unreadable, std::string& failure)
        : room_(room), unreadable_(unreadable), failure_(failure) {}
    bool write(const char* data, std::size_t size) override {
        // Neither branch lets bytes_ grow past room_, so the subtraction below cannot go negative.
        // With room 10 and 8 bytes held, a write of 5 keeps 2 and fails.
        if (room_ >= 0 && bytes_.size() + size > static_cast<std::size_t>(room_)) {
            bytes_.append(data, static_cast<std::size_t>(room_) - bytes_.size());
            failure_ = "No space left on device";
            return false;
        }
        bytes_.append(data, size);
        return true;
    }
    long readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        // Judged by the range asked for, not by what is stored: with unreadable 10, a read of 4 at
        // offset 8 fails, even if the file ends at 9.
        if (unreadable_ >= 0 && offset + size > static_cast<std::uint64_t>(unreadable_)) {
            failure_ = "Input/output error";
            return -1;
        }
        if (offset >= bytes_.size()) return 0;
        std::size_t got = std::min<std::size_t>(size, bytes_.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, bytes_.data() + offset, got);
        return static_cast<long>(got);
    }

private:
    long room_;
    long unreadable_;
    std::string& failure_;
    std::string bytes_;
};

}  // namespace

std::unique_ptr<ScratchFile> FakePlatform::openScratchFile() {
    log("open-scratch");
    if (!scratchWorks) {
        failureText = "Permission denied";
        return nullptr;
    }
    return std::make_unique<FakeScratchFile>(scratchRoom, scratchUnreadableFrom, failureText);
}

namespace {
// Belongs to the thread and not to one FakePlatform, so it carries on from test to test. Only the
// difference between two readings tells what the lookups between them added.
thread_local ThreadUsage fakeThreadUsage;
}

void FakePlatform::lookUp(std::string_view, Lookup* lookups, std::size_t count,
                          std::chrono::steady_clock::time_point) {
    // A platform scans a directory once for all the wildcard paths in it.
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view path = lookups[i].path;
        std::size_t start = lastComponentStart(path, separator_);
        if (!hasWildcard(path.substr(start))) continue;
        bool scanned = false;
        for (std::size_t k = 0; k < i && !scanned; ++k) {
            std::string_view other = lookups[k].path;
            scanned = lastComponentStart(other, separator_) == start && other.substr(0, start) == path.substr(0, start) &&
                      hasWildcard(other.substr(start));
        }
        if (!scanned) log("scan " + std::string(path.substr(0, start)));
    }
    for (std::size_t i = 0; i < count; ++i) {
        {
            // Held for this block only: find logs, which takes the same mutex, and would deadlock
            // if it were still held.
            std::lock_guard<std::mutex> guard(logMutex_);
            lookupEncodings[std::string(lookups[i].path)] = lookups[i].encoding;
        }
        lookups[i].result = find(lookups[i].path, lookups[i].newest);
        fakeThreadUsage.processor += usagePerLookup.processor;
        fakeThreadUsage.waits += usagePerLookup.waits;
        fakeThreadUsage.heldUps += usagePerLookup.heldUps;
        fakeThreadUsage.heldUpTime += usagePerLookup.heldUpTime;
    }
}

ThreadUsage FakePlatform::threadUsage() {
    ThreadUsage usage = fakeThreadUsage;
    usage.known = usagePerLookup.known;
    return usage;
}

LookupResult FakePlatform::find(std::string_view path, bool newest) {
    log("find " + std::string(path));
    LookupResult result;
    auto timeOf = [this](std::string_view name) {
        auto time = watchedTimes.find(name);
        return time == watchedTimes.end() ? std::int64_t{0} : time->second;
    };
    auto take = [&](std::string_view name, std::uint64_t size) {
        std::int64_t written = timeOf(name);
        if (!result.found) {
            result.found = true;
            result.size = size;
            result.lastWrite = written;
            result.newestSize = size;
            result.newestWrite = written;
        } else if (written > result.newestWrite) {
            // Only a strictly later time replaces the newest, so of equal times the first in order
            // stays. With times 5, 9 and 9, size and lastWrite come from the first match, the
            // newest fields from the second.
            result.newestSize = size;
            result.newestWrite = written;
        }
    };
    std::size_t start = lastComponentStart(path, separator_);
    std::string_view directory = path.substr(0, start);
    std::string_view last = path.substr(start);
    if (!hasWildcard(last)) {
        auto found = watched.find(path);
        if (found != watched.end()) take(found->first, found->second);
    } else {
        // In ascending order, as the POSIX search has them: the first match,
        // and the newest of all when asked.
        for (const auto& [candidate, candidateSize] : watched) {
            if (candidate.size() <= directory.size() || candidate.compare(0, directory.size(), directory) != 0) {
                continue;
            }
            std::string_view name(candidate);
            name.remove_prefix(directory.size());
            if (lastComponentStart(name, separator_) != 0 || !matchWildcard(last, name)) continue;
            take(candidate, candidateSize);
            // Without newest the first match settles it, and the newest fields simply repeat that
            // match.
            if (!newest) break;
        }
    }
    if (result.found) return result;
    auto scripted = lookupDiagnoses.find(path);
    result.why = scripted == lookupDiagnoses.end() ? LookupDiagnosis{LookupFailure::NameMissing, 0} : scripted->second;
    return result;
}

LookupDiagnosis FakePlatform::probeDirectory(const std::string& directory, PathEncoding encoding) {
    {
        // Released before log is called, as in lookUp.
        std::lock_guard<std::mutex> guard(logMutex_);
        probeEncodings[directory] = encoding;
    }
    log("probe-dir " + directory);
    auto scripted = directoryDiagnoses.find(directory);
    return scripted == directoryDiagnoses.end() ? LookupDiagnosis{} : scripted->second;
}

std::optional<std::uint64_t> FakePlatform::systemTimeTicks() {
    if (!clockWorks) return std::nullopt;
    return ticks;
}

}  // namespace fenmar
