#include "app/dry_run.h"

#include <memory>
#include <new>
#include <string>

#include "app/commentary.h"
#include "app/console_text.h"
#include "app/lookup_diagnosis.h"
#include "app/run.h"
#include "app/run_steps.h"
#include "check/report_line.h"
#include "platform/mutex.h"
#include "text/text_file.h"

namespace fenmar {

namespace {

// The report, held in memory where the system gives no scratch file.
// Memory running out is a failed write, as a full disk is for a file.
class ReportInMemory final : public ScratchFile {
public:
    bool write(const char* data, std::size_t size) override {
        try {
            bytes_.append(data, size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    long readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (offset >= bytes_.size()) return 0;
        std::size_t got = bytes_.copy(buffer, size, static_cast<std::size_t>(offset));
        return static_cast<long>(got);
    }

private:
    std::string bytes_;
};

// What the dry run says besides a run's lines. Each directory is probed
// once while it is among the last ones met; the workers share that.
class DryRunCommentary final : public Commentary {
public:
    explicit DryRunCommentary(Platform& platform) : platform_(platform) {}

    void directoryChanged(const std::string& prefix, bool accepted, std::string& console) override {
        appendDirectoryLine(console, accepted ? PathDirectoryLabel : BaseDirectoryLabel, prefix, probe(prefix));
    }

    void notFound(std::string_view fullPath, const LookupResult& result, std::string& console) override {
        std::size_t nameStart = lastComponentStart(fullPath, platform_.separator());
        std::string_view directory = nameStart == 0 ? (platform_.separator() == '\\' ? ".\\" : "./")
                                                    : fullPath.substr(0, nameStart);
        // First whether the directory can be searched at all; if it can,
        // what the lookup itself saw.
        LookupDiagnosis why = probe(directory);
        if (why.failure == LookupFailure::None) why = result.why;
        appendReasonLine(console, fullPath, nameStart, why);
    }

    // Allocates nothing for a directory it knows: the workers ask it for
    // every entry not found.
    void ruleFired(const Freshness& freshness, std::string& console) override {
        appendRuleReasons(console, freshness);
    }

    // The probe itself is made under the lock, so that two workers that
    // ask at once probe a directory once.
    LookupDiagnosis probe(std::string_view directory) EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        for (const Probed& probed : probed_) {
            if (probed.known && probed.directory == directory) return probed.diagnosis;
        }
        LookupDiagnosis diagnosis = platform_.probeDirectory(std::string(directory));
        Probed& kept = probed_[next_];
        next_ = (next_ + 1) % Kept;
        kept.directory.assign(directory.data(), directory.size());
        kept.diagnosis = diagnosis;
        kept.known = true;
        return diagnosis;
    }

private:
    static constexpr std::size_t Kept = 64;
    struct Probed {
        bool known = false;
        std::string directory;
        LookupDiagnosis diagnosis;
    };
    Platform& platform_;
    Mutex mutex_;
    Probed probed_[Kept] GUARDED_BY(mutex_);
    std::size_t next_ GUARDED_BY(mutex_) = 0;
};

// Prints the report back from `report`, with the console's line breaks.
// The report stores each line break as CR LF, and that is the only place
// a CR LF can arise in it: a name holds no LF, and what follows a name is
// never a line break.
bool printReport(std::ostream& console, ScratchFile& report) {
    char buffer[64 * 1024];
    std::uint64_t offset = 0;
    bool pendingCr = false;
    for (;;) {
        long got = report.readAt(offset, buffer, sizeof buffer);
        if (got < 0) return false;
        if (got == 0) break;
        offset += static_cast<std::uint64_t>(got);
        std::string_view text(buffer, static_cast<std::size_t>(got));
        if (pendingCr) {
            if (text.front() != '\n') console << '\r';
            pendingCr = false;
        }
        if (text.back() == '\r') {
            text.remove_suffix(1);
            pendingCr = true;
        }
        for (std::size_t from = 0;;) {
            std::size_t crlf = text.find("\r\n", from);
            if (crlf == std::string_view::npos) {
                console.write(text.data() + from, static_cast<std::streamsize>(text.size() - from));
                break;
            }
            console.write(text.data() + from, static_cast<std::streamsize>(crlf - from));
            from = crlf + 1;  // the LF stays
        }
    }
    if (pendingCr) console << '\r';
    return true;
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
    DryRunCommentary commentary(platform);
    std::string line;
    appendDirectoryLine(line, BaseDirectoryLabel, base, commentary.probe(base));
    console << line;

    bool someFileMissing = false;
    ReadOutcome outcome = ReadOutcome::ReadFailed;
    std::unique_ptr<ScratchFile> report;
    try {
        report = platform.openScratchFile();
        if (!report) report = std::make_unique<ReportInMemory>();
        auto files = std::make_unique<DryRunFiles>(*list, report.get());
        std::string header;
        appendReportHeader(header, now.date, now.time);
        files->report.write(header);

        LineLoop loop(platform, console, files->newList, files->report, base, now.date, &commentary, lookahead);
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

    if (outcome != ReadOutcome::ListEnded || !printReport(console, *report)) {
        console << DryRunReadMessage;
        return ExitCode::ConfigNotUpdated;
    }
    return someFileMissing ? ExitCode::FilesMissing : ExitCode::NoFilesMissing;
}

}  // namespace fenmar
