/*
 * Reads the watch list one line at a time, keeps the prefix, rules and day values that later lines
 * depend on, and passes the lines on to be handled in chunks. Before the stamp slot is filled only
 * comments, blanks, rules and path changes go through; the first other line fixes the run's stamp
 * and day values. The loop's own bytes are gathered in one reused buffer, which has to be
 * delivered before it is cleared for the next piece. Bytes for the JSON report are held back until
 * its run line has been written.
 */
#include "app/line_loop.h"

#include <utility>

#include "app/console_text.h"
#include "check/json_report.h"
#include "check/report_line.h"
#include "clock/run_stamp.h"
#include "platform/utf8.h"
#include "text/crlf.h"
#include "watchlist/base_directory.h"
#include "watchlist/stamp_line.h"

namespace fenmar {

namespace {

// The streams that go somewhere.
StreamSet streamsOf(const Sinks& sinks) {
    StreamSet streams;
    for (std::size_t i = 0; i < StreamCount; ++i) {
        if (sinks[i] != nullptr) streams = streams.with(static_cast<Stream>(i));
    }
    return streams;
}

}  // namespace

void LineLoop::HeadFirst::write(std::string_view bytes) {
    if (open || done) {
        inner->write(bytes);
    } else {
        held.append(bytes.data(), bytes.size());
    }
}

void LineLoop::HeadFirst::flush() {
    if (open || done) inner->flush();
}

// The initialisers lean on the order in which the members are declared: the context reads the
// members now_ and baseDirectory_, since the parameters have been moved from by then, and the
// sinks point at jsonHead_, which must exist before travel_.
LineLoop::LineLoop(Platform& platform, DirectoryPrefix baseDirectory, DateAndTime now, const LoopSetup& setup)
    : platform_(platform),
      separator_(platform.separator()),
      baseDirectory_(std::move(baseDirectory)),
      now_(std::move(now)),
      classify_(setup.classify),
      prefix_(baseDirectory_),
      context_{platform, baseDirectory_.path, now_.date, days_, runTicks_, streamsOf(setup.sinks),
               setup.commentary != nullptr},
      travel_(context_,
              [&] {
                  // The JSON report's first line goes in front of the rest.
                  Sinks sinks = setup.sinks;
                  Sink*& json = sinks[indexOf(Stream::JsonReport)];
                  jsonHead_.inner = json;
                  if (json != nullptr) json = &jsonHead_;
                  return sinks;
              }(),
              setup.commentary, setup.lookahead) {}

ReadOutcome LineLoop::readList(LineReader& reader) {
    own_.clear();
    if (reader.skipByteOrderMark()) own_[Stream::NewList].append(ByteOrderMark.data(), ByteOrderMark.size());
    if (context_.streams.has(Stream::Report)) {
        std::string header;
        appendReportHeader(header, now_.date, now_.time);
        appendWithCrLf(own_[Stream::Report], header);
    }
    travel_.deliverOwn(own_);
    ReadOutcome outcome;
    try {
        outcome = readLines(reader);
    } catch (...) {
        travel_.abandon();
        throw;
    }
    travel_.copyOutAll();
    // A list without a stamp slot has its run line now, before anything a
    // dry run wrote to that stream.
    if (!jsonHead_.done) writeRunLine({});
    // Comes after the copying out, because a chunk's counts join the run's only then. A read error
    // gets no summary. With nothing missing but one stale file, the summary's code is still 1.
    if (outcome == ReadOutcome::ListEnded && context_.streams.has(Stream::JsonReport)) {
        own_.clear();
        const LineCounts& counts = travel_.counts();
        appendJsonSummary(own_[Stream::JsonReport], jsonCounts(counts), counts.someFileMissing() ? 1 : 0);
        travel_.deliverOwn(own_);
    }
    return outcome;
}

ReadOutcome LineLoop::readLines(LineReader& reader) {
    for (;;) {
        ReadOutcome outcome = reader.readLine(line_, lineRoom_);
        if (outcome != ReadOutcome::LineRead) return outcome;
        ++lineNumber_;
        // Every line is classified once, here, and handed on with it.
        ListLine classified = classify_(line_, separator_, atStampSlot_, path_);
        // Settings are taken in first, so a rule or path change ahead of the slot applies at once
        // and leaves the slot open.
        bool fresh = takeSetting(classified);
        if (atStampSlot_ && !fresh && classified.kind != LineKind::CommentOrBlank) {
            // The first line that is no comment, blank, rule or path-change
            // line fills the slot.
            fillStampSlot(classified, line_);
            // A stamp line, stored or damaged, is used up by the slot. A file entry there is still
            // an entry: with "a.log 0 10" first, the stamp goes out and then the entry is added,
            // beginning a chunk.
            if (classified.kind != LineKind::FileEntry) continue;
            fresh = true;
        }
        travel_.add(line_, classified, fresh, prefix_, stretch_, rules_, lineNumber_);
    }
}

bool LineLoop::takeSetting(const ListLine& classified) {
    if (classified.kind == LineKind::PathChange) {
        ++stretch_;
        // The path is read as its line is.
        if (classified.pathResult == PathLineResult::PathAccepted) {
            prefix_.path = path_;
            prefix_.encoding = nameEncodingOf(line_);
        } else {
            // A path that is not accepted falls back to the base directory, not to the prefix
            // before it; the stretch has been counted up either way.
            prefix_ = baseDirectory_;
        }
    } else if (classified.kind == LineKind::RuleLine) {
        rules_.apply(classified.rule);
    } else {
        return false;
    }
    return true;
}

void LineLoop::fillStampSlot(const ListLine& classified, std::string_view line) {
    atStampSlot_ = false;
    travel_.passSlot();
    own_.clear();
    std::string& newList = own_[Stream::NewList];
    // A damaged stamp line is kept in the new list, above the new stamp.
    if (classified.kind == LineKind::DamagedStamp) {
        appendDamagedStampLine(newList, line);
        newList.append("\r\n", 2);
    }
    std::string stampText;
    if (std::optional<RunStamp> now = takeRunStamp(platform_)) {
        // Widened before the shift so that the high half isn't lost: high 1 and low 5 give
        // 4294967301.
        runTicks_ = (static_cast<std::uint64_t>(now->high) << 32) | now->low;
        appendStampText(stampText, *now);
        newList.append(stampText);
        newList.append("\r\n", 2);
        if (classified.kind == LineKind::StoredStamp) {
            days_ = dayValuesFrom(countElapsedDays(classified.storedStamp, *now));
        }
    }
    // Everything before the slot is written out before its line.
    travel_.deliverOwn(own_);
    // Must follow the delivery above: lines from before the slot then reach the JSON sink while it
    // still holds back, and land behind the run line.
    writeRunLine(stampText);
}

void LineLoop::writeRunLine(std::string_view stampText) {
    jsonHead_.open = true;
    if (context_.streams.has(Stream::JsonReport)) {
        own_.clear();
        appendJsonRun(own_[Stream::JsonReport],
                      JsonRun{ProgramName, now_.date, now_.time, runTicks_, stampText, baseDirectory_.path, &platform_});
        travel_.deliverOwn(own_);
    }
    jsonHead_.open = false;
    jsonHead_.done = true;
    if (jsonHead_.inner != nullptr && !jsonHead_.held.empty()) {
        jsonHead_.inner->write(jsonHead_.held);
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(jsonHead_.held);
    }
}

}  // namespace fenmar
