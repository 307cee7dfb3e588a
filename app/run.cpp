#include "app/run.h"

#include <memory>
#include <string>

#include "app/dry_run.h"
#include "app/switches.h"
#include "check/report_line.h"
#include "clock/date_time.h"
#include "watchlist/base_directory.h"
#include "watchlist/list_handler.h"
#include "text/text_file.h"

namespace fenmar {

namespace {

// Chooses the base directory; false when the directory argument is rejected.
bool chooseBaseDirectory(const char* directory, int argc, const char* const* argv, Platform& platform,
                         std::string& base) {
    char separator = platform.separator();
    if (directory != nullptr) return checkDirectoryArgument(directory, separator, base) == ArgAccepted;
    const char* programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    if (!programDirectory(programPath, separator, base)) base = platform.fallbackBaseDirectory();
    return true;
}

// The buffers of the line loop; kept off the stack because they are large.
struct LoopBuffers {
    LoopBuffers(InputFile& listFile, OutputFile* newListFile, OutputFile* reportFile)
        : reader(listFile), newList(newListFile), report(reportFile) {}
    LineReader reader;
    TextWriter newList;
    TextWriter report;
};

void printTempFilesNotCreated(std::ostream& console) {
    console << "ERROR: Cannot create temp files. Please check read/write permissions on current directory."
            << '\n';
    console.flush();
}

// The run from the moment it has the working directory to itself.
ExitCode checkWatchList(Platform& platform, std::ostream& console, const std::string& base) {
    // All three are opened before any result is looked at. They are
    // released in the reverse order: the new report, the new list, the list.
    std::unique_ptr<InputFile> list = platform.openForReading(WatchListName);
    std::unique_ptr<OutputFile> newListFile = platform.openForWriting(NewListName);
    std::unique_ptr<OutputFile> reportFile = platform.openForWriting(NewReportName);

    if (!newListFile) {
        printTempFilesNotCreated(console);
        return TempFilesNotCreated;
    }
    if (!list) {
        console << "ERROR: Fenmar configuration file not found. Please read documentation." << '\n';
        console.flush();
        console << "       Run the program with the /? or -help switches.\n" << '\n';
        console.flush();
        newListFile->close();
        if (reportFile) reportFile->close();
        platform.deleteFile(NewListName);
        platform.deleteFile(NewReportName);
        return ConfigNotFound;
    }

    DateAndTime now = takeDateAndTime(platform);
    console << ConsoleDatePrefix << now.date << '\n';
    console.flush();
    console << ConsoleTimePrefix << now.time << '\n';
    console.flush();

    auto buffers = std::make_unique<LoopBuffers>(*list, newListFile.get(), reportFile.get());
    std::string header;
    appendReportHeader(header, now.date, now.time);
    buffers->report.write(header);

    ListPass pass(platform, console, buffers->newList, buffers->report);
    pass.baseDirectory = base;
    pass.prefix = base;
    pass.check.date = now.date;

    // A byte order mark in front of the list belongs to the file, not to
    // its first line: the new list gets it back in the same place.
    if (buffers->reader.skipByteOrderMark()) buffers->newList.write(ByteOrderMark);
    std::string line;
    ReadOutcome outcome;
    while ((outcome = buffers->reader.readLine(line)) == ReadOutcome::LineRead) handleListLine(pass, line);

    // Close the list, then the new list, then the new report, checking
    // every write, the sync and the close of both new files. A list that
    // was not read to its end is never replaced: lines would be lost.
    list.reset();
    bool listSound = buffers->newList.finish() && outcome == ReadOutcome::ListEnded;
    bool reportSound = buffers->report.finish();

    if (!listSound || !platform.renameReplacing(NewListName, WatchListName)) {
        console << "ERROR: Not able to update config file (.cfg).\n";
        return ConfigNotUpdated;
    }
    bool reportMoved = reportSound && platform.renameReplacing(NewReportName, ReportName);
    platform.syncWorkingDirectory();
    if (!reportMoved) {
        console << "ERROR: Not able to update report file.\n";
        return ReportNotUpdated;
    }
    return pass.someFileMissing ? FilesMissing : NoFilesMissing;
}

}  // namespace

ExitCode runFenmar(int argc, const char* const* argv, Platform& platform, std::ostream& console) {
    // Memory can run out on a line of the list too long for the process:
    // that ends the run like a list that cannot be read to its end, before
    // any file is renamed.
    try {
        if (!dispatchSwitches(argc, argv, platform, console)) return NoFilesMissing;

        RunRequest request = runRequest(argc, argv);
        std::string base;
        if (!chooseBaseDirectory(request.directory, argc, argv, platform, base)) {
            console << "ERROR: Specified path too long or too short.\n";
            return PathLengthInvalid;
        }
        // The dry run leaves here, before the lock and anything that
        // touches a file.
        if (request.dryRun) return runDryRun(platform, console, base);

        // One run at a time in a working directory: a second one would
        // write into the first one's temporary files.
        if (platform.lockWorkingDirectory() == DirectoryLock::HeldElsewhere) {
            console << "ERROR: Another Fenmar run is using this directory.\n";
            console.flush();
            printTempFilesNotCreated(console);
            return TempFilesNotCreated;
        }
        return checkWatchList(platform, console, base);
    } catch (...) {
        console << "ERROR: Not able to update config file (.cfg).\n";
        return ConfigNotUpdated;
    }
}

}  // namespace fenmar
