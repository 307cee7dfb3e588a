#include "app/line_loop.h"

#include <optional>
#include <utility>

#include "app/console_text.h"
#include "app/lookup_diagnosis.h"
#include "check/entry_outcome.h"
#include "check/report_line.h"
#include "clock/run_stamp.h"
#include "watchlist/stamp_line.h"

namespace fenmar {

LineLoop::LineLoop(Platform& platform, std::ostream& console, TextWriter& newList, TextWriter& report,
                   std::string baseDirectory, std::string date, bool dryRun)
    : platform_(platform),
      console_(console),
      newList_(newList),
      report_(report),
      baseDirectory_(std::move(baseDirectory)),
      date_(std::move(date)),
      dryRun_(dryRun),
      prefix_(baseDirectory_) {}

ReadOutcome LineLoop::readList(LineReader& reader) {
    if (reader.skipByteOrderMark()) newList_.write(ByteOrderMark);
    ReadOutcome outcome;
    while ((outcome = reader.readLine(line_)) == ReadOutcome::LineRead) handleListLine(line_);
    return outcome;
}

void LineLoop::handleListLine(std::string_view line) {
    ListLine classified = classifyLine(line, platform_.separator(), atStampSlot_, path_, entry_);
    switch (classified.kind) {
        case LineKind::PathChange:
            changePath(classified.pathResult, line);
            newList_.writeLine(line);
            break;
        case LineKind::CommentOrBlank:
            newList_.writeLine(line);
            break;
        case LineKind::StoredStamp:
        case LineKind::DamagedStamp:
            fillStampSlot(classified, line);
            break;
        case LineKind::FileEntry:
            // A list without a stamp gets one before its first entry.
            if (atStampSlot_) fillStampSlot(classified, line);
            checkFileEntry(classified.shape);
            break;
    }
}

void LineLoop::changePath(PathLineResult result, std::string_view line) {
    if (result == PathLineResult::PathAccepted) {
        prefix_.swap(path_);
        if (dryRun_) describeDirectory(platform_, console_, PathDirectoryLabel, prefix_);
        return;
    }
    console_ << InvalidPathLine;
    console_.write(line.data(), static_cast<std::streamsize>(line.size()));
    console_ << '\n';
    console_.flush();
    prefix_ = baseDirectory_;
    if (dryRun_) describeDirectory(platform_, console_, BaseDirectoryLabel, prefix_);
}

void LineLoop::fillStampSlot(const ListLine& classified, std::string_view line) {
    atStampSlot_ = false;
    if (classified.kind == LineKind::DamagedStamp) {
        text_.clear();
        appendDamagedStampLine(text_, line);
        newList_.writeLine(text_);
    }
    std::optional<RunStamp> now = takeRunStamp(platform_);
    if (!now) return;  // no stamp this run
    text_.clear();
    appendStampText(text_, *now);
    newList_.writeLine(text_);
    if (classified.kind == LineKind::StoredStamp) {
        days_ = dayValuesFrom(countElapsedDays(classified.storedStamp, *now));
    }
}

void LineLoop::checkFileEntry(EntryShape shape) {
    lookUpEntry(platform_, prefix_, entry_.name, date_, lookup_);
    const LookupResult& result = lookup_.result;
    writeConsole(LookingFor);
    writeConsole(lookup_.fullPath);
    writeConsole(LookingForEnd);
    writeConsole(result.found() ? ConsoleFound : ConsoleNotFound);
    if (dryRun_ && !result.found()) explainNotFound(platform_, console_, lookup_.fullPath);

    EntryOutcome outcome = decideEntry(entry_, shape, result.found(), result.size(), days_);
    text_.clear();
    appendEntryLine(text_, entry_.name, outcome.counter, outcome.withSize, outcome.recordedSize);
    newList_.writeLine(text_);
    text_.clear();
    appendReportLine(text_, lookup_.expanded, outcome);
    report_.write(text_);
    if (!outcome.found) someFileMissing_ = true;
    // The search is closed once its entry has been handled.
    lookup_.result = LookupResult();
}

// Straight into the console's buffer: the progress texts are the bulk of
// the console output, and the stream's sentry would cost more than the
// copy. Flushing stays with the stream's other writers.
void LineLoop::writeConsole(std::string_view text) {
    if (std::streambuf* buffer = console_.rdbuf()) {
        buffer->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

}  // namespace fenmar
