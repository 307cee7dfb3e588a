#include "app/run.h"

#include <memory>
#include <string>

#include "app/console_text.h"
#include "app/dry_run.h"
#include "app/line_loop.h"
#include "app/run_steps.h"
#include "app/switches.h"
#include "text/text_file.h"
#include "watchlist/base_directory.h"

namespace fenmar {

namespace {

// Chooses the base directory; false when the directory argument is rejected.
bool chooseBaseDirectory(const char* directory, int argc, const char* const* argv, Platform& platform,
                         std::string& base) {
    char separator = platform.separator();
    if (directory != nullptr) {
        return checkDirectoryArgument(directory, separator, base) == DirectoryArgResult::ArgAccepted;
    }
    const char* programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    if (!programDirectory(programPath, separator, base)) base = platform.fallbackBaseDirectory();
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
ExitCode refuseDirectoryInUse(std::ostream& console) {
    showMessage(console, DirectoryInUseMessage);
    showMessage(console, TempFilesMessage);
    return ExitCode::TempFilesNotCreated;
}

// How many times the list is opened and locked again when another run
// keeps renaming a new list over it.
constexpr int ListLockAttempts = 16;

// Opens the list and locks it for the run: where the directory itself
// cannot be locked, the lock stands on the very file the run reads, taken
// before any temporary file is made (making one removes another run's).
// Another run may rename its new list over the name between the open and
// the lock; the lock then stands on a file that is no longer the list, and
// the list is opened and locked again. Unavailable when no lock can be had
// or the list does not open (`list` then null).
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

// Whether `name` still holds the file that `file` created.
bool stillHolds(Platform& platform, const char* name, const OutputFile& file) {
    FileIdentity created;
    return file.identity(created) && stillNames(platform, name, created);
}

// The run from the moment no other run can have the working directory;
// `directoryLocked` when the directory itself is locked.
ExitCode checkWatchList(Platform& platform, std::ostream& console, const std::string& base, Lookahead lookahead,
                        bool directoryLocked) {
    // All are opened before any result is looked at, but for the list's
    // lock: the list, the new list, the reports in their order. They are
    // released in the reverse order.
    std::unique_ptr<InputFile> list;
    DirectoryLock listLock = DirectoryLock::Unavailable;
    if (directoryLocked) {
        list = platform.openForReading(WatchListName);
    } else {
        listLock = openLockedList(platform, list);
        if (listLock == DirectoryLock::HeldElsewhere) return refuseDirectoryInUse(console);
    }
    OpenedList opened(list.get());
    std::unique_ptr<OutputFile> newListFile = platform.openForWriting(NewListName);
    std::unique_ptr<OutputFile> reportFiles[ReportCount];
    for (std::size_t i = 0; i < ReportCount; ++i) reportFiles[i] = platform.openForWriting(ReportFiles[i].temporary);

    if (!newListFile) {
        // Nothing of this run is left behind.
        for (std::size_t i = 0; i < ReportCount; ++i) {
            if (!reportFiles[i]) continue;
            reportFiles[i]->close();
            platform.deleteFile(ReportFiles[i].temporary);
        }
        showMessage(console, TempFilesMessage);
        return ExitCode::TempFilesNotCreated;
    }
    if (!list) {
        showConfigNotFound(console);
        newListFile->close();
        for (auto& reportFile : reportFiles) {
            if (reportFile) reportFile->close();
        }
        platform.deleteFile(NewListName);
        for (const ReportFile& report : ReportFiles) platform.deleteFile(report.temporary);
        return ExitCode::ConfigNotFound;
    }
    // A run that holds the list also holds the new list, so that another
    // run finds the list locked whether it opens the old one or, after
    // the rename, the new one. Without any lock the run renames only what
    // it wrote itself.
    bool ownFilesOnly = !directoryLocked;
    if (listLock == DirectoryLock::Taken && newListFile->lockForRun() == DirectoryLock::Taken) ownFilesOnly = false;

    DateAndTime now = showDateAndTime(platform, console);
    auto files = std::make_unique<LoopFiles>(*list, newListFile.get());
    ConsoleSink consoleSink(console);
    WriterSink newListSink(files->newList);
    std::unique_ptr<WriterSink> reportSinks[ReportCount];
    LoopSetup setup;
    setup.sinks[indexOf(Stream::Console)] = &consoleSink;
    setup.sinks[indexOf(Stream::NewList)] = &newListSink;
    for (std::size_t i = 0; i < ReportCount; ++i) {
        files->reports[i] = std::make_unique<TextWriter>(reportFiles[i].get());
        reportSinks[i] = std::make_unique<WriterSink>(*files->reports[i]);
        setup.sinks[indexOf(ReportFiles[i].stream)] = reportSinks[i].get();
    }
    setup.lookahead = lookahead;

    LineLoop loop(platform, base, now, setup);
    ReadOutcome outcome = loop.readList(files->reader);
    // A list written to while it was read is not what was read.
    if (outcome == ReadOutcome::ListEnded && !opened.unchanged(*list)) outcome = ReadOutcome::ReadFailed;

    // Close the list, then the new list, then the reports, checking every
    // write, the sync and the close of each new file. A list that was not
    // read to its end is never replaced: lines would be lost.
    list.reset();
    bool listSound = files->newList.finish() && outcome == ReadOutcome::ListEnded;
    bool reportSound[ReportCount];
    for (std::size_t i = 0; i < ReportCount; ++i) reportSound[i] = files->reports[i]->finish();

    // Right before the renames: the list must still be the file that was
    // read (an editor may have saved it by renaming a new file over it),
    // and without a lock each temporary name must still hold this run's
    // own file.
    bool renamesSafe = stillNames(platform, WatchListName, opened.identity()) &&
                       (!ownFilesOnly || stillHolds(platform, NewListName, *newListFile));
    for (std::size_t i = 0; i < ReportCount && renamesSafe && ownFilesOnly; ++i) {
        if (reportFiles[i] && !stillHolds(platform, ReportFiles[i].temporary, *reportFiles[i])) renamesSafe = false;
    }
    if (!listSound || !renamesSafe || !platform.renameReplacing(NewListName, WatchListName)) {
        console << ConfigNotUpdatedMessage;
        return ExitCode::ConfigNotUpdated;
    }
    // Each report in its order; one that is not renamed stops the later
    // ones.
    bool reportsMoved = true;
    for (std::size_t i = 0; i < ReportCount && reportsMoved; ++i) {
        const ReportFile& report = ReportFiles[i];
        reportsMoved = reportSound[i] && (!ownFilesOnly || stillHolds(platform, report.temporary, *reportFiles[i])) &&
                       platform.renameReplacing(report.temporary, report.name);
    }
    bool durable = platform.syncRenames(WatchListName);
    if (!reportsMoved) console << ReportNotUpdatedMessage;
    // A new list that is in place but not known to be on the disk is no
    // completed run.
    if (!durable) {
        console << ConfigNotUpdatedMessage;
        return ExitCode::ConfigNotUpdated;
    }
    if (!reportsMoved) return ExitCode::ReportNotUpdated;
    return loop.someFileMissing() ? ExitCode::FilesMissing : ExitCode::NoFilesMissing;
}

}  // namespace

ExitCode runFenmar(int argc, const char* const* argv, Platform& platform, std::ostream& console,
                   Lookahead lookahead) {
    // Memory can run out on a line of the list too long for the process:
    // that ends the run like a list that cannot be read to its end, before
    // any file is renamed.
    try {
        switch (dispatchSwitches(argc, argv, platform, console)) {
            case SwitchResult::ScreenShown:
                return ExitCode::NoFilesMissing;
            case SwitchResult::UsageError:
                return ExitCode::PathLengthInvalid;
            case SwitchResult::RunGoesOn:
                break;
        }

        RunRequest request = runRequest(argc, argv);
        std::string base;
        if (!chooseBaseDirectory(request.directory, argc, argv, platform, base)) {
            console << PathLengthMessage;
            return ExitCode::PathLengthInvalid;
        }
        // The dry run leaves here, before the lock and anything that
        // touches a file.
        if (request.dryRun) return runDryRun(platform, console, base, request.json, lookahead);

        // One run at a time in a working directory: a second one would
        // write into the first one's temporary files.
        DirectoryLock lock = platform.lockWorkingDirectory();
        if (lock == DirectoryLock::HeldElsewhere) return refuseDirectoryInUse(console);
        return checkWatchList(platform, console, base, lookahead, lock == DirectoryLock::Taken);
    } catch (...) {
        console << ConfigNotUpdatedMessage;
        return ExitCode::ConfigNotUpdated;
    }
}

}  // namespace fenmar
