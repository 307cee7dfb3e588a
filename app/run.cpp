#include "app/run.h"

#include <memory>
#include <string>

#include "app/console_text.h"
#include "app/dry_run.h"
#include "app/line_loop.h"
#include "app/run_steps.h"
#include "app/switches.h"
#include "check/report_line.h"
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

// The reader and the two writers of the line loop; kept off the stack
// because their buffers are large.
struct LoopFiles {
    LoopFiles(InputFile& listFile, OutputFile* newListFile, OutputFile* reportFile)
        : reader(listFile), newList(newListFile), report(reportFile) {}
    LineReader reader;
    TextWriter newList;
    TextWriter report;
};

// The run from the moment it has the working directory to itself.
ExitCode checkWatchList(Platform& platform, std::ostream& console, const std::string& base, Lookahead lookahead) {
    // All three are opened before any result is looked at. They are
    // released in the reverse order: the new report, the new list, the list.
    std::unique_ptr<InputFile> list = platform.openForReading(WatchListName);
    std::unique_ptr<OutputFile> newListFile = platform.openForWriting(NewListName);
    std::unique_ptr<OutputFile> reportFile = platform.openForWriting(NewReportName);

    if (!newListFile) {
        showMessage(console, TempFilesMessage);
        return ExitCode::TempFilesNotCreated;
    }
    if (!list) {
        showConfigNotFound(console);
        newListFile->close();
        if (reportFile) reportFile->close();
        platform.deleteFile(NewListName);
        platform.deleteFile(NewReportName);
        return ExitCode::ConfigNotFound;
    }

    DateAndTime now = showDateAndTime(platform, console);
    auto files = std::make_unique<LoopFiles>(*list, newListFile.get(), reportFile.get());
    std::string header;
    appendReportHeader(header, now.date, now.time);
    files->report.write(header);

    LineLoop loop(platform, console, files->newList, files->report, base, now.date, false, lookahead);
    ReadOutcome outcome = loop.readList(files->reader);

    // Close the list, then the new list, then the new report, checking
    // every write, the sync and the close of both new files. A list that
    // was not read to its end is never replaced: lines would be lost.
    list.reset();
    bool listSound = files->newList.finish() && outcome == ReadOutcome::ListEnded;
    bool reportSound = files->report.finish();

    if (!listSound || !platform.renameReplacing(NewListName, WatchListName)) {
        console << ConfigNotUpdatedMessage;
        return ExitCode::ConfigNotUpdated;
    }
    bool reportMoved = reportSound && platform.renameReplacing(NewReportName, ReportName);
    platform.syncWorkingDirectory();
    if (!reportMoved) {
        console << ReportNotUpdatedMessage;
        return ExitCode::ReportNotUpdated;
    }
    return loop.someFileMissing() ? ExitCode::FilesMissing : ExitCode::NoFilesMissing;
}

}  // namespace

ExitCode runFenmar(int argc, const char* const* argv, Platform& platform, std::ostream& console,
                   Lookahead lookahead) {
    // Memory can run out on a line of the list too long for the process:
    // that ends the run like a list that cannot be read to its end, before
    // any file is renamed.
    try {
        if (!dispatchSwitches(argc, argv, platform, console)) return ExitCode::NoFilesMissing;

        RunRequest request = runRequest(argc, argv);
        std::string base;
        if (!chooseBaseDirectory(request.directory, argc, argv, platform, base)) {
            console << PathLengthMessage;
            return ExitCode::PathLengthInvalid;
        }
        // The dry run leaves here, before the lock and anything that
        // touches a file.
        if (request.dryRun) return runDryRun(platform, console, base, lookahead);

        // One run at a time in a working directory: a second one would
        // write into the first one's temporary files.
        if (platform.lockWorkingDirectory() == DirectoryLock::HeldElsewhere) {
            showMessage(console, DirectoryInUseMessage);
            showMessage(console, TempFilesMessage);
            return ExitCode::TempFilesNotCreated;
        }
        return checkWatchList(platform, console, base, lookahead);
    } catch (...) {
        console << ConfigNotUpdatedMessage;
        return ExitCode::ConfigNotUpdated;
    }
}

}  // namespace fenmar
