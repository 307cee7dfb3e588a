#include "app/dry_run.h"

#include <memory>
#include <new>
#include <string>

#include "app/run.h"
#include "check/lookup_diagnosis.h"
#include "check/report_line.h"
#include "clock/date_time.h"
#include "watchlist/list_handler.h"
#include "text/text_file.h"

namespace fenmar {

namespace {

// The report, held in memory instead of a file. Memory running out is a
// failed write, as a full disk is for a file.
class ReportInMemory final : public OutputFile {
public:
    bool write(const char* data, std::size_t size) override {
        try {
            bytes.append(data, size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    bool sync() override { return true; }
    bool close() override { return true; }

    std::string bytes;
};

// The report's text with the console's line breaks. The writer stores each
// line break as CR LF, and that is the only place a CR LF can arise: a name
// holds no LF, and what follows a name is never a line break.
void printReport(std::ostream& console, const std::string& report) {
    std::size_t from = 0;
    for (;;) {
        std::size_t crlf = report.find("\r\n", from);
        if (crlf == std::string::npos) break;
        console.write(report.data() + from, static_cast<std::streamsize>(crlf - from));
        console << '\n';
        from = crlf + 2;
    }
    console.write(report.data() + from, static_cast<std::streamsize>(report.size() - from));
}

// The buffers of the line loop, kept off the stack as in a run; the new
// list has no file, so it stores nothing.
struct DryRunBuffers {
    DryRunBuffers(InputFile& listFile, OutputFile* reportFile)
        : reader(listFile), newList(nullptr), report(reportFile) {}
    LineReader reader;
    TextWriter newList;
    TextWriter report;
};

}  // namespace

ExitCode runDryRun(Platform& platform, std::ostream& console, const std::string& base) {
    std::unique_ptr<InputFile> list = platform.openForReading(WatchListName);
    if (!list) {
        console << "ERROR: Fenmar configuration file not found. Please read documentation." << '\n';
        console.flush();
        console << "       Run the program with the /? or -help switches.\n" << '\n';
        console.flush();
        return ConfigNotFound;
    }

    DateAndTime now = takeDateAndTime(platform);
    console << ConsoleDatePrefix << now.date << '\n';
    console.flush();
    console << ConsoleTimePrefix << now.time << '\n';
    console.flush();
    describeDirectory(platform, console, BaseDirectoryLabel, base);

    ReportInMemory reportFile;
    bool someFileMissing = false;
    ReadOutcome outcome = ReadOutcome::ReadFailed;
    try {
        auto buffers = std::make_unique<DryRunBuffers>(*list, &reportFile);
        std::string header;
        appendReportHeader(header, now.date, now.time);
        buffers->report.write(header);

        ListPass pass(platform, console, buffers->newList, buffers->report);
        pass.baseDirectory = base;
        pass.prefix = base;
        pass.check.date = now.date;
        pass.check.dryRun = true;

        buffers->reader.skipByteOrderMark();
        std::string line;
        while ((outcome = buffers->reader.readLine(line)) == ReadOutcome::LineRead) handleListLine(pass, line);
        if (!buffers->report.finish()) outcome = ReadOutcome::ReadFailed;
        someFileMissing = pass.someFileMissing;
    } catch (const std::bad_alloc&) {
        // A line longer than the memory the process may use ends the dry
        // run as a read error does.
        outcome = ReadOutcome::ReadFailed;
    }
    list.reset();

    if (outcome != ReadOutcome::ListEnded) {
        console << "ERROR: Fenmar configuration file could not be read to its end.\n";
        return ConfigNotUpdated;
    }
    printReport(console, reportFile.bytes);
    return someFileMissing ? FilesMissing : NoFilesMissing;
}

}  // namespace fenmar
