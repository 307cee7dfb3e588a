#include "app/run.h"

#include <memory>
#include <string>

#include "app/console_text.h"
#include "app/dry_run.h"
#include "app/failure_note.h"
#include "app/line_loop.h"
#include "app/run_steps.h"
#include "app/switches.h"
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

// The reader and the writers of the line loop; kept off the stack
// because their buffers are large.
struct LoopFiles {
    LoopFiles(InputFile& listFile, OutputFile* newListFile) : reader(listFile), newList(newListFile) {}
    LineReader reader;
    TextWriter newList;
    std::unique_ptr<TextWriter> reports[ReportCount];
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

// The temporary files of a run: the new list and the reports, in the order
// they are made.
struct TemporaryFiles {
    std::unique_ptr<OutputFile> newList;
    std::unique_ptr<OutputFile> reports[ReportCount];
    // Why a report could not be made or written, when it could not.
    std::string reportFailures[ReportCount];

    // Closes and removes those that were made, on an early way out.
    void drop(Platform& platform) {
        if (newList) newList->close();
        for (auto& report : reports) {
            if (report) report->close();
        }
        if (newList) platform.deleteFile(NewListName);
        for (std::size_t i = 0; i < ReportCount; ++i) {
            if (reports[i]) platform.deleteFile(ReportFiles[i].temporary);
        }
    }
};

// The run from the moment no other run can have the working directory.
ExitCode checkWatchList(Platform& platform, std::ostream& console, const DirectoryPrefix& base,
                        Lookahead lookahead, DirectoryLock directoryLock, FailureNote& failure) {
    // All are opened before any result is looked at, but for the list's
    // lock: the list, the new list, the reports in their order. The list
    // stays open until the last check before the renames; the new files
    // are flushed, synced and closed before it.
    std::unique_ptr<InputFile> list;
    DirectoryLock listLock = openLockedList(platform, list);
    if (!list) failure.noteSystem(WatchListName);
    bool locked = directoryLock == DirectoryLock::Taken || listLock == DirectoryLock::Taken;
    if (listLock == DirectoryLock::HeldElsewhere) return refuseDirectoryInUse(console, failure);
    if (listLock == DirectoryLock::OutOfResources) return refuseWithoutLock(console, failure, WatchListName);
    OpenedList opened(list.get());
    TemporaryFiles temporary;
    temporary.newList = platform.openForWriting(NewListName);
    if (!temporary.newList) failure.noteSystem(NewListName);
    for (std::size_t i = 0; i < ReportCount; ++i) {
        temporary.reports[i] = platform.openForWriting(ReportFiles[i].temporary);
        if (!temporary.reports[i]) temporary.reportFailures[i] = platform.lastFailure();
    }

    if (!temporary.newList) {
        // Nothing of this run is left behind.
        temporary.drop(platform);
        showMessage(console, TempFilesMessage);
        return ExitCode::TempFilesNotCreated;
    }
    if (!list) {
        showConfigNotFound(console);
        temporary.drop(platform);
        return ExitCode::ConfigNotFound;
    }
    // A run that holds the list also holds the new list, so that another
    // run finds the list locked whether it opens the old one or, after
    // the rename, the new one.
    if (listLock == DirectoryLock::Taken && temporary.newList->lockForRun() == DirectoryLock::OutOfResources) {
        failure.noteSystem(NewListName);
        temporary.drop(platform);
        showMessage(console, TempFilesMessage);
        return ExitCode::TempFilesNotCreated;
    }

    DateAndTime now = showDateAndTime(platform, console);
    auto files = std::make_unique<LoopFiles>(*list, temporary.newList.get());
    ConsoleSink consoleSink(console);
    WriterSink newListSink(files->newList);
    std::unique_ptr<WriterSink> reportSinks[ReportCount];
    LoopSetup setup;
    setup.sinks[indexOf(Stream::Console)] = &consoleSink;
    setup.sinks[indexOf(Stream::NewList)] = &newListSink;
    for (std::size_t i = 0; i < ReportCount; ++i) {
        files->reports[i] = std::make_unique<TextWriter>(temporary.reports[i].get());
        reportSinks[i] = std::make_unique<WriterSink>(*files->reports[i]);
        setup.sinks[indexOf(ReportFiles[i].stream)] = reportSinks[i].get();
    }
    setup.lookahead = lookahead;

    LineLoop loop(platform, base, now, setup);
    ReadOutcome outcome = loop.readList(files->reader);
    if (outcome == ReadOutcome::ReadFailed) failure.noteSystem(WatchListName);
    // A list written to while it was read is not what was read.
    if (outcome == ReadOutcome::ListEnded && !opened.unchanged(*list)) {
        outcome = ReadOutcome::ReadFailed;
        failure.note(WatchListName, ChangedReason);
    }

    // The new list, then the reports: every write, the sync and the close
    // checked. A list that was not read to its end is never replaced:
    // lines would be lost.
    bool newListWritten = files->newList.finish();
    if (!newListWritten && outcome == ReadOutcome::ListEnded) failure.noteSystem(NewListName);
    bool listSound = newListWritten && outcome == ReadOutcome::ListEnded;
    bool reportSound[ReportCount];
    for (std::size_t i = 0; i < ReportCount; ++i) {
        reportSound[i] = files->reports[i]->finish();
        if (temporary.reports[i] && !reportSound[i]) temporary.reportFailures[i] = platform.lastFailure();
    }

    // Right before the renames, after every sync: the list must still be
    // the file that was read, unchanged (an edit made while the new files
    // were synced is seen; an editor may also have saved it by renaming a
    // new file over it), and each temporary name must still hold this
    // run's own file. The list is closed right after, before the first
    // rename; its lock stays.
    // Without any lock, another run at work is a sure thing once any of
    // the names holds another file, and no rename is made.
    bool listIntact = opened.unchanged(*list) && stillNames(platform, WatchListName, opened.identity());
    list.reset();
    bool renamed = listSound;
    if (renamed && !listIntact) {
        renamed = false;
        failure.note(WatchListName, ChangedReason);
    }
    if (renamed && !stillHolds(platform, NewListName, *temporary.newList)) {
        renamed = false;
        failure.note(NewListName, ReplacedReason);
    }
    for (std::size_t i = 0; i < ReportCount && renamed && !locked; ++i) {
        const OutputFile* report = temporary.reports[i].get();
        if (report != nullptr && !stillHolds(platform, ReportFiles[i].temporary, *report)) {
            renamed = false;
            failure.note(ReportFiles[i].temporary, ReplacedReason);
        }
    }
    if (renamed && !platform.renameReplacing(NewListName, WatchListName)) {
        renamed = false;
        failure.noteSystem(WatchListName);
    }
    if (!renamed) {
        console << ConfigNotUpdatedMessage;
        return ExitCode::ConfigNotUpdated;
    }
    // Each report in its order, each as the first: one that is not
    // renamed leaves the later ones as they were too.
    bool reportsMoved = true;
    for (std::size_t i = 0; i < ReportCount && reportsMoved; ++i) {
        const ReportFile& report = ReportFiles[i];
        reportsMoved = false;
        if (!temporary.reports[i] || !reportSound[i]) {
            failure.note(report.temporary, temporary.reportFailures[i]);
        } else if (!stillHolds(platform, report.temporary, *temporary.reports[i])) {
            failure.note(report.temporary, ReplacedReason);
        } else if (platform.renameReplacing(report.temporary, report.name)) {
            reportsMoved = true;
        } else {
            failure.noteSystem(report.name);
        }
    }
    bool durable = platform.syncRenames(WatchListName);
    if (!reportsMoved) console << ReportNotUpdatedMessage;
    // A new list that is in place but not known to be on the disk is no
    // completed run.
    if (!durable) {
        failure.noteSystem(nullptr);
        console << ConfigNotUpdatedMessage;
        return ExitCode::ConfigNotUpdated;
    }
    if (!reportsMoved) return ExitCode::ReportNotUpdated;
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
    if (request.dryRun) {
        // JSON Lines end in LF on every system.
        if (request.json) platform.consoleBytesAsWritten();
        return runDryRun(platform, console, base, failure, request.json, lookahead);
    }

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
