#include "app/dry_run.h"

#include <memory>
#include <new>
#include <string>

#include "app/console_text.h"
#include "app/line_loop.h"
#include "app/lookup_diagnosis.h"
#include "app/run.h"
#include "app/run_steps.h"
#include "check/report_line.h"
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
    bool identity(FileIdentity&) const override { return false; }
    DirectoryLock lockForRun() override { return DirectoryLock::Unavailable; }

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
struct DryRunFiles {
    DryRunFiles(InputFile& listFile, OutputFile* reportFile)
        : reader(listFile), newList(nullptr), report(reportFile) {}
    LineReader reader;
    TextWriter newList;
    TextWriter report;
};

}  // namespace

ExitCode runDryRun(Platform& platform, std::ostream& console, const std::string& base, Lookahead lookahead) {
    std::unique_ptr<InputFile> list = platform.openForReading(WatchListName);
    if (!list) {
        showConfigNotFound(console);
        return ExitCode::ConfigNotFound;
    }

    FileState opened;
    bool openedKnown = list->state(opened);
    DateAndTime now = showDateAndTime(platform, console);
    describeDirectory(platform, console, BaseDirectoryLabel, base);

    ReportInMemory reportFile;
    bool someFileMissing = false;
    ReadOutcome outcome = ReadOutcome::ReadFailed;
    try {
        auto files = std::make_unique<DryRunFiles>(*list, &reportFile);
        std::string header;
        appendReportHeader(header, now.date, now.time);
        files->report.write(header);

        LineLoop loop(platform, console, files->newList, files->report, base, now.date, true, lookahead);
        outcome = loop.readList(files->reader);
        if (!files->report.finish()) outcome = ReadOutcome::ReadFailed;
        // A list written to while it was read is not what was read.
        FileState ended;
        if (!openedKnown || !list->state(ended) || ended != opened) outcome = ReadOutcome::ReadFailed;
        someFileMissing = loop.someFileMissing();
    } catch (const std::bad_alloc&) {
        // A line longer than the memory the process may use ends the dry
        // run as a read error does.
        outcome = ReadOutcome::ReadFailed;
    }
    list.reset();

    if (outcome != ReadOutcome::ListEnded) {
        console << DryRunReadMessage;
        return ExitCode::ConfigNotUpdated;
    }
    printReport(console, reportFile.bytes);
    return someFileMissing ? ExitCode::FilesMissing : ExitCode::NoFilesMissing;
}

}  // namespace fenmar
