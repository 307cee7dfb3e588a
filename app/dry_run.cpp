#include "app/dry_run.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "app/commentary.h"
#include "app/console_text.h"
#include "app/lookup_diagnosis.h"
#include "app/run.h"
#include "app/run_steps.h"
#include "check/report_line.h"
#include "check/json_report.h"
#include "text/text_file.h"

namespace fenmar {

namespace {

// The report on its way to the console: in the system's scratch file
// while that works. From its first failure on (none can be made, a write
// fails: a full TMPDIR, say) what follows is kept in memory, up to
// MemoryLimit; beyond that, or where memory runs out, the rest is
// dropped and the report is cut short, at the end of a line. A failed
// read of the scratch file cuts it short there. Writes never fail: a
// report that cannot be kept is no fault of the list, and changes
// neither the verdict nor the exit code.
class DryRunReport final : public ScratchFile {
public:
    static constexpr std::size_t MemoryLimit = std::size_t{4} << 20;

    // The report in a new scratch file of `platform`'s, or in memory where
    // none can be made.
    explicit DryRunReport(Platform& platform) : platform_(platform), scratch_(platform.openScratchFile()) {
        if (!scratch_) noteFailure();
    }

    bool write(const char* data, std::size_t size) override {
        if (scratch_ && !scratchFailed_) {
            if (scratch_->write(data, size)) {
                stored_ += size;
                return true;
            }
            // What the failed write may have put there is not read back.
            scratchFailed_ = true;
            noteFailure();
        }
        if (cutShort_) return true;
        std::size_t room = MemoryLimit - memory_.size();
        try {
            memory_.append(data, std::min(size, room));
        } catch (const std::bad_alloc&) {
            room = 0;
        }
        if (size > room) cutAtLineEnd();
        return true;
    }

    long readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        if (readFailed_) return 0;
        if (offset < stored_) {
            std::uint64_t left = stored_ - offset;
            long got = scratch_->readAt(offset, buffer, left < size ? static_cast<std::size_t>(left) : size);
            if (got > 0) return got;
            // Cut short where it cannot be read on (a file shorter than
            // what was written to it counts so too).
            readFailed_ = true;
            cutShort_ = true;
            noteFailure();
            return 0;
        }
        std::uint64_t at = offset - stored_;
        if (at >= memory_.size()) return 0;
        return static_cast<long>(memory_.copy(buffer, size, static_cast<std::size_t>(at)));
    }

    bool cutShort() const { return cutShort_; }
    // Where the scratch file lies and why it failed, as the system said
    // right then: "/tmp: No space left on device".
    const std::string& failure() const { return failure_; }

private:
    void noteFailure() {
        try {
            failure_ = platform_.scratchDirectory();
            std::string why = platform_.lastFailure();
            if (!why.empty()) failure_ += ": " + why;
        } catch (const std::bad_alloc&) {
            failure_.clear();
        }
    }

    // Drops the part of the last line that memory holds, and all after.
    void cutAtLineEnd() {
        cutShort_ = true;
        std::size_t end = memory_.rfind("\r\n");
        memory_.resize(end == std::string::npos ? 0 : end + 2);
    }

    Platform& platform_;
    std::unique_ptr<ScratchFile> scratch_;
    bool scratchFailed_ = false;
    bool readFailed_ = false;
    bool cutShort_ = false;
    std::uint64_t stored_ = 0;  // the bytes of the scratch file read back
    std::string memory_;
    std::string failure_;
};

// What the dry run says besides a run's lines: after a path-change line
// whether the directory now in force can be searched, after NOT FOUND
// why, and after any line that will not do what it seems to say a finding
// that names it, on the console and, as a JSON line, in the JSON stream.
// Each directory is probed once while it is among the last ones met. It
// is told of the lines on the loop's thread, one after another.
class DryRunCommentary final : public Commentary {
    // The directories probed last.
    static constexpr std::size_t Kept = 64;
    struct Probed {
        bool known = false;
        std::string directory;
        PathEncoding encoding;
        LookupDiagnosis diagnosis;
    };

public:
    explicit DryRunCommentary(Platform& platform) : platform_(platform), longestName_(platform.longestName()) {}

    void lineHandled(const HandledLine& line, Outputs& outputs, LineCounts& counts) override {
        std::size_t findings = 0;
        if (line.classified.kind == LineKind::PathChange) {
            findings = commentPathLine(line, outputs);
        } else if (line.classified.kind == LineKind::FileEntry) {
            findings = commentEntry(line, outputs);
        } else if (line.classified.rule.kind == RuleLineKind::Malformed) {
            // Meant as a rule, but an ordinary comment.
            scratch_.clear();
            appendMalformedRuleFinding(scratch_, line.number, line.text);
            addFinding(outputs, line.number);
            findings = 1;
        }
        counts.listProblems += findings;
    }

    // Allocates nothing for a directory it knows. `encoding` tells how
    // the directory's bytes are read.
    LookupDiagnosis probe(std::string_view directory, PathEncoding encoding) {
        for (const Probed& probed : probed_) {
            if (probed.known && probed.directory == directory && sameEncoding(probed.encoding, encoding)) {
                return probed.diagnosis;
            }
        }
        Probed& slot = probed_[next_];
        next_ = (next_ + 1) % Kept;
        slot.known = false;
        slot.diagnosis = platform_.probeDirectory(std::string(directory), encoding);
        slot.directory.assign(directory.data(), directory.size());
        slot.encoding = encoding;
        slot.known = true;
        return slot.diagnosis;
    }

private:
    // The finding in scratch_, as the console words it, on the console and
    // as a JSON line without its "    line N: ".
    void addFinding(Outputs& outputs, std::size_t number) {
        outputs[Stream::Console] += scratch_;
        std::string_view text(scratch_);
        std::size_t start = text.find(FindingAfterNumber);
        if (start != std::string_view::npos) text.remove_prefix(start + FindingAfterNumber.size());
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        appendJsonFinding(outputs[Stream::JsonReport], number, text, &platform_);
    }

    // The directory now in force; a refused line, or a path that ends in
    // blanks or tabs. Answers the findings added.
    std::size_t commentPathLine(const HandledLine& line, Outputs& outputs) {
        bool accepted = line.classified.pathResult == PathLineResult::PathAccepted;
        appendDirectoryLine(outputs[Stream::Console], accepted ? PathDirectoryLabel : BaseDirectoryLabel,
                            line.prefix, probe(line.prefix, line.encoding));
        scratch_.clear();
        if (!accepted) {
            appendRefusedPathFinding(scratch_, line.number, line.classified.pathResult);
            addFinding(outputs, line.number);
            return 1;
        }
        std::size_t end = line.text.find_last_not_of(" \t");
        if (end + 1 == line.text.size()) return 0;
        appendTrailingBlanksFinding(scratch_, line.number, line.text.substr(end + 1));
        addFinding(outputs, line.number);
        return 1;
    }

    // Why it was not found; words the list loses, a name too long for the
    // system. Answers the findings added.
    std::size_t commentEntry(const HandledLine& line, Outputs& outputs) {
        std::string& console = outputs[Stream::Console];
        if (!line.result->found) appendReason(line.fullPath, line.encoding, *line.result, console);
        if (line.freshness != nullptr && line.freshness->problem()) appendRuleReasons(console, *line.freshness);
        std::size_t findings = 0;
        scratch_.clear();
        if (appendLookAlikeFinding(scratch_, line.number, line.text)) {
            addFinding(outputs, line.number);
            ++findings;
        }
        EntryLoss loss = lostWords(line.text);
        if (loss.lost != LostWords::None) {
            scratch_.clear();
            appendLostWordsFinding(scratch_, line.number, loss);
            addFinding(outputs, line.number);
            ++findings;
        }
        std::size_t longest = longestPart(line.expanded, line.encoding.name);
        if (longest > 0) {
            scratch_.clear();
            appendLongNameFinding(scratch_, line.number, longest, longestName_);
            addFinding(outputs, line.number);
            ++findings;
        }
        return findings;
    }

    void appendReason(std::string_view fullPath, PathEncoding encoding, const LookupResult& result,
                      std::string& console) {
        std::size_t nameStart = lastComponentStart(fullPath, platform_.separator());
        std::string_view directory = nameStart == 0 ? (platform_.separator() == '\\' ? ".\\" : "./")
                                                    : fullPath.substr(0, nameStart);
        // First whether the directory can be searched at all; if it can,
        // what the lookup itself saw.
        LookupDiagnosis why = probe(directory, nameStart == 0 ? PathEncoding{} : encoding.cutTo(nameStart));
        if (why.failure == LookupFailure::None) why = result.why;
        appendReasonLine(console, fullPath, nameStart, why);
    }

    // The length of the longest part of `name`, between separators, that
    // no name the system takes can match, or 0 when there is none: a part
    // longer than the system's limit for one name, where the wildcards of
    // the last part count for nothing ('*' may match no character).
    std::size_t longestPart(std::string_view name, NameEncoding encoding) const {
        std::size_t longest = 0;
        for (bool last = true;; last = false) {
            std::size_t start = lastComponentStart(name, platform_.separator());
            std::string_view part = name.substr(start);
            // A part no longer in bytes is no longer in what the system counts.
            if (part.size() > longestName_) {
                std::size_t length = platform_.nameLength(part, encoding);
                std::size_t wildcards =
                    last ? static_cast<std::size_t>(std::count_if(part.begin(), part.end(),
                                                                  [](char c) { return c == '*' || c == '?'; }))
                         : 0;
                if (length > longestName_ + wildcards && length > longest) longest = length;
            }
            if (start == 0) break;
            name = name.substr(0, start - 1);
        }
        return longest;
    }

    // Whether a directory probed one way was probed as it is asked now.
    static bool sameEncoding(PathEncoding one, PathEncoding other) {
        return one.prefixLength == other.prefixLength && one.prefix == other.prefix && one.name == other.name;
    }

    Platform& platform_;
    const std::size_t longestName_;
    Probed probed_[Kept];
    std::size_t next_ = 0;
    std::string scratch_;  // a finding as the console words it
};

// Prints the report back from `report`, with the console's line breaks,
// and after it, where it was cut short, a note that says where and why.
// The report stores each line break as CR LF, and that is the only place
// a CR LF can arise in it: a name holds no LF, and what follows a name is
// never a line break.
void printReport(std::ostream& console, DryRunReport& report) {
    char buffer[64 * 1024];
    std::uint64_t offset = 0;
    bool pendingCr = false;
    bool atLineStart = true;
    for (;;) {
        long got = report.readAt(offset, buffer, sizeof buffer);
        if (got <= 0) break;
        offset += static_cast<std::uint64_t>(got);
        std::string_view text(buffer, static_cast<std::size_t>(got));
        if (pendingCr) {
            if (text.front() != '\n') console << '\r';
            pendingCr = false;
        }
        atLineStart = text.back() == '\n';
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
    if (!report.cutShort()) return;
    if (!atLineStart) console << '\n';
    console << DryRunCutShortNote << report.failure() << '\n';
}

// The buffers of the line loop, kept off the stack as in a run; the new
// list goes nowhere.
struct DryRunFiles {
    DryRunFiles(InputFile& listFile, OutputFile* reportFile) : reader(listFile), report(reportFile) {}
    LineReader reader;
    TextWriter report;
};

// What a run started now would end with, and why, in a few words.
struct Forecast {
    ExitCode code;
    std::string why;
};

// Why a file of the run cannot be put at `name`.
std::string placementReason(PlacementCheck check, std::string_view name) {
    std::string why;
    if (check == PlacementCheck::NoRightsHere) {
        why.assign(ForecastNoRights.data(), ForecastNoRights.size());
        return why;
    }
    why.assign(name.data(), name.size());
    std::string_view what = check == PlacementCheck::DirectoryThere  ? ForecastIsADirectory
                            : check == PlacementCheck::ReadOnlyThere ? ForecastIsReadOnly
                                                                     : ForecastMayNotReplace;
    why.append(what.data(), what.size());
    return why;
}

// The first thing that would end a run started now, in the order in which
// a run meets them: the lock, the new list, the list, the list's rename,
// the new report and its rename; without one, what its lookups found. It
// asks the system and touches nothing: no lock is taken, no file opened
// for writing.
Forecast forecastRun(Platform& platform, const LineCounts& counts, bool listOpened, bool listRead,
                     bool someFileMissing) {
    auto text = [](std::string_view why) { return std::string(why.data(), why.size()); };
    if (platform.peekRunLock(WatchListName) == RunLockState::HeldElsewhere) {
        return {ExitCode::TempFilesNotCreated, text(ForecastInUse)};
    }
    PlacementCheck check = platform.checkPlacement(NewListName, Placement::Create);
    if (check != PlacementCheck::Possible) return {ExitCode::TempFilesNotCreated, placementReason(check, NewListName)};
    if (!listOpened) return {ExitCode::ConfigNotFound, text(ForecastNoList)};
    if (!listRead) return {ExitCode::ConfigNotUpdated, text(ForecastListUnread)};
    check = platform.checkPlacement(WatchListName, Placement::Replace);
    if (check != PlacementCheck::Possible) return {ExitCode::ConfigNotUpdated, placementReason(check, WatchListName)};
    for (const ReportFile& file : ReportFiles) {
        for (auto [name, how] : {std::pair{file.temporary, Placement::Create}, std::pair{file.name, Placement::Replace}}) {
            check = platform.checkPlacement(name, how);
            if (check != PlacementCheck::Possible) return {ExitCode::ReportNotUpdated, placementReason(check, name)};
        }
    }
    if (someFileMissing) {
        // A stale or too small file ends a run with 1 as a missing one does.
        bool missing = counts.notFound > 0;
        return {ExitCode::FilesMissing, text(missing ? ForecastSomeMissing : ForecastStaleOrSmall)};
    }
    return {ExitCode::NoFilesMissing, text(ForecastNoneMissing)};
}

// The verdict, the dry run's last line, shown at once: text, or JSON.
void showVerdict(Platform& platform, std::ostream& console, bool json, const LineCounts& counts, bool listOpened,
                 bool listRead) {
    Forecast forecast = forecastRun(platform, counts, listOpened, listRead, counts.someFileMissing());
    std::string line;
    if (json) {
        appendJsonVerdict(line, jsonCounts(counts), counts.listProblems, static_cast<int>(forecast.code), forecast.why,
                          &platform);
    } else {
        appendVerdictLine(line, counts, forecast.code, forecast.why);
    }
    showMessage(console, line);
}

}  // namespace

ExitCode runDryRun(Platform& platform, std::ostream& console, const DirectoryPrefix& base, FailureNote& failure,
                   bool json, Lookahead lookahead) {
    std::unique_ptr<InputFile> list = platform.openForReading(WatchListName);
    if (!list) {
        failure.noteSystem(WatchListName);
        if (!json) showConfigNotFound(console);
        showVerdict(platform, console, json, LineCounts{}, false, false);
        return ExitCode::ConfigNotFound;
    }
    OpenedList opened(list.get());
    // With --json only JSON Lines reach the console: no date and time
    // lines, no directory line, no report printed back.
    DateAndTime now = json ? takeDateAndTime(platform) : showDateAndTime(platform, console);
    DryRunCommentary commentary(platform);
    LookupDiagnosis baseState =
        commentary.probe(base.path, PathEncoding{base.path.size(), base.encoding, base.encoding});
    if (!json) {
        std::string line;
        appendDirectoryLine(line, BaseDirectoryLabel, base.path, baseState);
        console << line;
    }

    ReadOutcome outcome = ReadOutcome::ReadFailed;
    LineCounts counts;
    std::unique_ptr<DryRunReport> report;
    std::unique_ptr<DryRunFiles> files;
    std::unique_ptr<WriterSink> reportSink;
    std::unique_ptr<LineLoop> loop;
    ConsoleSink consoleSink(console);
    try {
        if (!json) report = std::make_unique<DryRunReport>(platform);
        files = std::make_unique<DryRunFiles>(*list, report.get());
        LoopSetup setup;
        if (json) {
            setup.sinks[indexOf(Stream::JsonReport)] = &consoleSink;
        } else {
            reportSink = std::make_unique<WriterSink>(files->report);
            setup.sinks[indexOf(Stream::Console)] = &consoleSink;
            setup.sinks[indexOf(Stream::Report)] = reportSink.get();
        }
        setup.commentary = &commentary;
        setup.lookahead = lookahead;
        loop = std::make_unique<LineLoop>(platform, base, now, setup);
        outcome = loop->readList(files->reader);
        if (outcome == ReadOutcome::ReadFailed) failure.noteSystem(WatchListName);
        // The report's own troubles are the report's (DryRunReport).
        files->report.finish();
        // A list written to while it was read is not what was read.
        if (outcome == ReadOutcome::ListEnded && !opened.unchanged(*list)) {
            outcome = ReadOutcome::ReadFailed;
            failure.note(WatchListName, ChangedReason);
        }
    } catch (const std::bad_alloc&) {
        // A line longer than the memory the process may use ends the dry
        // run as a read error does.
        outcome = ReadOutcome::ReadFailed;
        failure.note(WatchListName, OutOfMemoryReason);
    }
    // What the lines that were handled came to, also when the list could
    // not be read to its end.
    if (loop) counts = loop->counts();
    loop.reset();
    files.reset();
    list.reset();

    bool listRead = outcome == ReadOutcome::ListEnded;
    ExitCode code = counts.someFileMissing() ? ExitCode::FilesMissing : ExitCode::NoFilesMissing;
    if (!listRead) {
        if (!json) console << DryRunReadMessage;
        code = ExitCode::ConfigNotUpdated;
    } else if (!json) {
        printReport(console, *report);
    }
    showVerdict(platform, console, json, counts, true, listRead);
    return code;
}

}  // namespace fenmar
