#include "app/run.h"

#include <memory>
#include <string>

#include "app/console_text.h"
#include "app/dry_run.h"
#include "app/failure_note.h"
#include "app/line_loop.h"
#include "app/run_steps.h"
#include "app/switches.h"
#include "check/report_line.h"
#include "text/text_file.h"
#include "watchlist/base_directory.h"

namespace fenmar {

namespace {

// Chooses the base directory, read as the argument it came from is;
// false when the directory argument is rejected.
bool chooseBaseDirectory(const RunRequest& request, int argc, const char* const* argv,
                         const NameEncoding* encodings, Platform& platform, DirectoryPrefix& base) {
    char separator = platform.separator();
    if (request.directory != nullptr) {
        base.encoding = argumentEncoding(encodings, request.directoryIndex);
        return checkDirectoryArgument(request.directory, separator, base.path) == DirectoryArgResult::ArgAccepted;
    }
    const char* programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    base.encoding = argc > 0 ? argumentEncoding(encodings, 0) : NameEncoding::CodePage;
    if (!programDirectory(programPath, separator, base.path)) {
        base.path = platform.fallbackBaseDirectory();
        base.encoding = NameEncoding::CodePage;
    }
    return true;
}

// The reader and the two writers of the line loop; kept off the stack
// because their buffers are large.
struct LoopFiles {
    LoopFiles(InputFile& listFile, OutputFile* newListFile, OutputFile* reportFile)
        : reader(listFile), newList(newListFile), report(reportFile) {}
    LineReader reader;
    TextWriter newList;
    TextWriter report;
};

// The two lines of a run that finds the directory in use, then its end.
ExitCode refuseDirectoryInUse(std::ostream& console, FailureNote& failure) {
    showMessage(console, DirectoryInUseMessage);
    showMessage(console, TempFilesMessage);
    failure.note(nullptr, InUseReason);
    return ExitCode::TempFilesNotCreated;
}

// The end of a run that cannot take its lock on `file` (null: the
// directory) now for lack of descriptors or memory: going on without it
// could let a second run in.
ExitCode refuseWithoutLock(std::ostream& console, FailureNote& failure, const char* file) {
    failure.noteSystem(file);
    showMessage(console, TempFilesMessage);
    return ExitCode::TempFilesNotCreated;
}

// How many times the list is opened and locked again when another run
// keeps renaming a new list over it.
constexpr int ListLockAttempts = 16;

// Opens the list and locks it for the run. Every run locks the list, also
// one that holds the directory: a run that may not read the directory
// locks only the list, and the two must meet. The lock is taken before
// any temporary file is made (making one removes another run's). Another
// run may rename its new list over the name between the open and the
// lock; the lock then stands on a file that is no longer the list, and the
// list is opened and locked again. Unavailable when no lock can be had on
// this file system or the list does not open (`list` then null).
DirectoryLock openLockedList(Platform& platform, std::unique_ptr<InputFile>& list) {
    for (int attempt = 0; attempt < ListLockAttempts; ++attempt) {
        list = platform.openForReading(WatchListName);
        if (!list) return DirectoryLock::Unavailable;
        DirectoryLock lock = list->lockForRun();
        if (lock != DirectoryLock::Taken) return lock;
        FileState opened;
        FileIdentity named;
        if (list->state(opened) && platform.identify(WatchListName, named) && named == opened.identity) {
            return DirectoryLock::Taken;
        }
    }
    return DirectoryLock::HeldElsewhere;
}

// Whether `name` still stands for the file of `identity`.
bool stillNames(Platform& platform, const char* name, const FileIdentity& identity) {
    FileIdentity now;
    return platform.identify(name, now) && now == identity;
}

// Whether `name` still holds the file that `file` created. Every run asks
// right before each rename, locked or not: a run that may not read the
// list takes no lock that this run's meets, yet removes and makes the
// temporary names on its way to its exit.
bool stillHolds(Platform& platform, const char* name, const OutputFile& file) {
    FileIdentity created;
    return file.identity(created) && stillNames(platform, name, created);
}

// Removes the temporary files that this run made, on an early way out.
void dropTemporaryFiles(Platform& platform, std::unique_ptr<OutputFile>& newList,
                        std::unique_ptr<OutputFile>& report) {
    if (newList) newList->close();
    if (report) report->close();
    if (newList) platform.deleteFile(NewListName);
    if (report) platform.deleteFile(NewReportName);
}

// The run from the moment no other run can have the working directory.
ExitCode checkWatchList(Platform& platform, std::ostream& console, const DirectoryPrefix& base,
                        Lookahead lookahead, DirectoryLock directoryLock, FailureNote& failure) {
    // All three are opened before any result is looked at, but for the
    // list's lock. The list stays open until the last check before the
    // renames; the new files are flushed, synced and closed before it.
    std::unique_ptr<InputFile> list;
    DirectoryLock listLock = openLockedList(platform, list);
    if (!list) failure.noteSystem(WatchListName);
    bool locked = directoryLock == DirectoryLock::Taken || listLock == DirectoryLock::Taken;
    if (listLock == DirectoryLock::HeldElsewhere) return refuseDirectoryInUse(console, failure);
    if (listLock == DirectoryLock::OutOfResources) return refuseWithoutLock(console, failure, WatchListName);
    OpenedList opened(list.get());
    std::unique_ptr<OutputFile> newListFile = platform.openForWriting(NewListName);
    if (!newListFile) failure.noteSystem(NewListName);
    std::unique_ptr<OutputFile> reportFile = platform.openForWriting(NewReportName);
    std::string reportFailure = reportFile ? std::string() : platform.lastFailure();

    if (!newListFile) {
        // Nothing of this run is left behind.
        dropTemporaryFiles(platform, newListFile, reportFile);
        showMessage(console, TempFilesMessage);
        return ExitCode::TempFilesNotCreated;
    }
    if (!list) {
        showConfigNotFound(console);
        dropTemporaryFiles(platform, newListFile, reportFile);
        return ExitCode::ConfigNotFound;
    }
    // A run that holds the list also holds the new list, so that another
    // run finds the list locked whether it opens the old one or, after
    // the rename, the new one.
    if (listLock == DirectoryLock::Taken && newListFile->lockForRun() == DirectoryLock::OutOfResources) {
        failure.noteSystem(NewListName);
        dropTemporaryFiles(platform, newListFile, reportFile);
        showMessage(console, TempFilesMessage);
        return ExitCode::TempFilesNotCreated;
    }

    DateAndTime now = showDateAndTime(platform, console);
    auto files = std::make_unique<LoopFiles>(*list, newListFile.get(), reportFile.get());
    std::string header;
    appendReportHeader(header, now.date, now.time);
    files->report.write(header);

    LineLoop loop(platform, console, files->newList, files->report, base, now.date, nullptr, lookahead);
    ReadOutcome outcome = loop.readList(files->reader);
    if (outcome == ReadOutcome::ReadFailed) failure.noteSystem(WatchListName);
    // A list written to while it was read is not what was read.
    if (outcome == ReadOutcome::ListEnded && !opened.unchanged(*list)) {
        outcome = ReadOutcome::ReadFailed;
        failure.note(WatchListName, ChangedReason);
    }

    // The new list, then the new report: every write, the sync and the
    // close checked. A list that was not read to its end is never
    // replaced: lines would be lost.
    bool newListWritten = files->newList.finish();
    if (!newListWritten && outcome == ReadOutcome::ListEnded) failure.noteSystem(NewListName);
    bool listSound = newListWritten && outcome == ReadOutcome::ListEnded;
    bool reportSound = files->report.finish();
    if (reportFile && !reportSound) reportFailure = platform.lastFailure();

    // Right before the renames, after every sync: the list must still be
    // the file that was read, unchanged (an edit made while the new files
    // were synced is seen; an editor may also have saved it by renaming a
    // new file over it), and each temporary name must still hold this
    // run's own file. The list is closed right after, before the first
    // rename; its lock stays.
    // Without any lock, another run at work is a sure thing once either
    // name holds another file, and neither rename is made.
    bool listIntact = opened.unchanged(*list) && stillNames(platform, WatchListName, opened.identity());
    list.reset();
    if (listSound && !listIntact) failure.note(WatchListName, ChangedReason);
    bool ownFiles = true;
    if (listSound && listIntact && !stillHolds(platform, NewListName, *newListFile)) {
        ownFiles = false;
        failure.note(NewListName, ReplacedReason);
    } else if (listSound && listIntact && !locked && reportFile && !stillHolds(platform, NewReportName, *reportFile)) {
        ownFiles = false;
        failure.note(NewReportName, ReplacedReason);
    }
    bool renamed = listSound && listIntact && ownFiles && platform.renameReplacing(NewListName, WatchListName);
    if (listSound && listIntact && ownFiles && !renamed) failure.noteSystem(WatchListName);
    if (!renamed) {
        console << ConfigNotUpdatedMessage;
        return ExitCode::ConfigNotUpdated;
    }
    bool reportMoved = false;
    if (!reportFile || !reportSound) {
        failure.note(NewReportName, reportFailure);
    } else if (!stillHolds(platform, NewReportName, *reportFile)) {
        failure.note(NewReportName, ReplacedReason);
    } else if (platform.renameReplacing(NewReportName, ReportName)) {
        reportMoved = true;
    } else {
        failure.noteSystem(ReportName);
    }
    bool durable = platform.syncRenames(WatchListName);
    if (!reportMoved) console << ReportNotUpdatedMessage;
    // A new list that is in place but not known to be on the disk is no
    // completed run.
    if (!durable) {
        failure.noteSystem(nullptr);
        console << ConfigNotUpdatedMessage;
        return ExitCode::ConfigNotUpdated;
    }
    if (!reportMoved) return ExitCode::ReportNotUpdated;
    return loop.someFileMissing() ? ExitCode::FilesMissing : ExitCode::NoFilesMissing;
}

// The run from its command line on; `failure` says why it ended with 2
// to 6.
ExitCode runWith(int argc, const char* const* argv, const NameEncoding* encodings, Platform& platform,
                 std::ostream& console, Lookahead lookahead, FailureNote& failure) {
    switch (dispatchSwitches(argc, argv, platform, console, encodings)) {
        case SwitchResult::ScreenShown:
            return ExitCode::NoFilesMissing;
        case SwitchResult::UsageError:
            failure.noteUsage(UsageReason);
            return ExitCode::PathLengthInvalid;
        case SwitchResult::RunGoesOn:
            break;
    }

    RunRequest request = runRequest(argc, argv);
    DirectoryPrefix base;
    if (!chooseBaseDirectory(request, argc, argv, encodings, platform, base)) {
        console << PathLengthMessage;
        failure.noteUsage(PathLengthReason);
        return ExitCode::PathLengthInvalid;
    }
    // The dry run leaves here, before the lock and anything that
    // touches a file.
    if (request.dryRun) return runDryRun(platform, console, base, failure, lookahead);

    // One run at a time in a working directory: a second one would
    // write into the first one's temporary files.
    DirectoryLock lock = platform.lockWorkingDirectory();
    if (lock == DirectoryLock::HeldElsewhere) return refuseDirectoryInUse(console, failure);
    if (lock == DirectoryLock::OutOfResources) return refuseWithoutLock(console, failure, nullptr);
    return checkWatchList(platform, console, base, lookahead, lock, failure);
}

}  // namespace

ExitCode runFenmar(int argc, const char* const* argv, Platform& platform, std::ostream& console,
                   Lookahead lookahead, std::string* reasonLine, const NameEncoding* encodings) {
    FailureNote failure(platform);
    ExitCode code = ExitCode::ConfigNotUpdated;
    // Memory can run out on a line of the list too long for the process:
    // that ends the run like a list that cannot be read to its end, before
    // any file is renamed.
    try {
        code = runWith(argc, argv, encodings, platform, console, lookahead, failure);
    } catch (...) {
        console << ConfigNotUpdatedMessage;
        failure.note(WatchListName, OutOfMemoryReason);
        code = ExitCode::ConfigNotUpdated;
    }
    if (reasonLine != nullptr) {
        bool failed = code != ExitCode::NoFilesMissing && code != ExitCode::FilesMissing;
        *reasonLine = failed ? failure.line() : std::string();
    }
    return code;
}

}  // namespace fenmar
