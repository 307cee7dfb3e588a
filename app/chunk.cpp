#include "app/chunk.h"

#include "app/console_text.h"
#include "check/entry_outcome.h"
#include "check/freshness.h"
#include "check/json_report.h"
#include "check/name_template.h"
#include "check/report_line.h"
#include "text/crlf.h"

namespace fenmar {

void Chunk::begin(const std::string& prefix, const Rules& rules, std::size_t firstLine) {
    text_.clear();
    lines_.clear();
    prefix_.assign(prefix);
    rules_ = rules;
    firstLine_ = firstLine;
}

void Chunk::add(std::string_view text, const ListLine& classified, const WatchEntry& entry) {
    Line added;
    added.classified = classified;
    if (classified.kind == LineKind::FileEntry) {
        // The name is the line's first word.
        std::size_t start = text.find_first_not_of(" \t");
        added.name = Piece{text_.size() + start, entry.name.size()};
        added.counter = entry.counter;
        added.size = entry.size;
    }
    added.end = text_.size() + text.size();
    lines_.push_back(added);
    try {
        text_.append(text.data(), text.size());
    } catch (...) {
        lines_.pop_back();
        throw;
    }
}

std::string_view Chunk::line(std::size_t index) const {
    std::size_t begin = index == 0 ? 0 : lines_[index - 1].end;
    return std::string_view(text_).substr(begin, lines_[index].end - begin);
}

void Chunk::run(const ChunkContext& context, bool ahead) noexcept {
    outputs_.clear();
    lineEnds_.clear();
    counts_ = LineCounts{};
    failed_ = false;
    error_ = nullptr;
    entryCount_ = 0;
    strings_.clear();
    lookupTime_ = std::chrono::nanoseconds(0);
    // What is thrown at a line (memory running out, say) stops the chunk
    // there; the lines before it still give their bytes, as in a serial
    // run, which then goes on to throw it.
    std::exception_ptr thrown;
    std::size_t prepared = 0;
    try {
        for (; prepared < lines_.size(); ++prepared) prepare(context, prepared);
    } catch (...) {
        thrown = std::current_exception();
    }
    std::size_t lookedUp = lookUp(context, entryCount_, thrown);
    if (ahead) {
        bool exhausted = false;
        for (std::size_t i = 0; i < lookedUp; ++i) {
            exhausted = exhausted || lookups_[i].result.why.failure == LookupFailure::OutOfResources;
        }
        if (thrown || exhausted) {
            failed_ = true;
            return;
        }
    }
    // The lines up to the first entry not looked up, or the first line not
    // prepared.
    std::size_t writable = prepared;
    if (lookedUp < entryCount_) {
        for (std::size_t i = 0; i < prepared; ++i) {
            if (lines_[i].classified.kind == LineKind::FileEntry && lines_[i].entry == lookedUp) {
                writable = i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < writable; ++i) {
        Outputs::Mark before = outputs_.mark();
        LineCounts counts = counts_;
        try {
            write(context, i);
            if (context.marksLines) lineEnds_.push_back(outputs_.mark());
        } catch (...) {
            // Nothing of the line that failed stays.
            outputs_.rollback(before);
            counts_ = counts;
            thrown = std::current_exception();
            break;
        }
    }
    if (ahead && thrown) {
        failed_ = true;
        return;
    }
    error_ = thrown;
}

void Chunk::prepare(const ChunkContext& context, std::size_t index) {
    Line& info = lines_[index];
    if (info.classified.kind != LineKind::FileEntry) return;
    if (entryCount_ == entries_.size()) entries_.emplace_back();
    Entry& entry = entries_[entryCount_];
    expandNameTemplate(name(info), context.date, expanded_);
    entry.expanded = keep(expanded_);
    entry.fullPath = keep(prefix_);
    entry.fullPath.length += keep(expanded_).length;
    entry.freshness = Freshness{};
    info.entry = entryCount_++;
}

Chunk::Piece Chunk::keep(std::string_view text) {
    Piece piece{strings_.size(), text.size()};
    strings_.append(text.data(), text.size());
    return piece;
}

std::size_t Chunk::lookUp(const ChunkContext& context, std::size_t count, std::exception_ptr& thrown) {
    if (count == 0) return 0;
    lookups_.resize(count);
    // Under a rule, a wildcard's newest match counts: the lookup then looks
    // at every match.
    for (std::size_t i = 0; i < count; ++i) lookups_[i] = Lookup{view(entries_[i].fullPath), rules_.any(), {}};
    auto began = std::chrono::steady_clock::now();
    try {
        context.platform.lookUp(prefix_, lookups_.data(), count, asked);
        lookupTime_ = std::chrono::steady_clock::now() - began;
        return count;
    } catch (...) {
    }
    // One of them threw: made one at a time, the lines before the one that
    // throws are written, then what it threw goes on.
    for (std::size_t i = 0; i < count; ++i) {
        try {
            context.platform.lookUp(prefix_, &lookups_[i], 1, asked);
        } catch (...) {
            thrown = std::current_exception();
            return i;
        }
    }
    return count;
}

void Chunk::write(const ChunkContext& context, std::size_t index) {
    const Line& info = lines_[index];
    std::string_view text = line(index);
    switch (info.classified.kind) {
        case LineKind::PathChange: {
            if (info.classified.pathResult != PathLineResult::PathAccepted && context.streams.has(Stream::Console)) {
                std::string& console = outputs_[Stream::Console];
                console.append(InvalidPathLine.data(), InvalidPathLine.size());
                console.append(text.data(), text.size());
                console += '\n';
                outputs_.flush(Stream::Console);
            }
            if (context.streams.has(Stream::NewList)) appendLine(outputs_[Stream::NewList], text);
            break;
        }
        case LineKind::FileEntry:
            writeEntry(context, index, entries_[info.entry]);
            break;
        default:
            if (context.streams.has(Stream::NewList)) appendLine(outputs_[Stream::NewList], text);
            break;
    }
}

HandledLine Chunk::handled(std::size_t index) const {
    const Line& info = lines_[index];
    HandledLine handled{firstLine_ + index, line(index), info.classified, {}, {}, {}, nullptr, nullptr};
    if (info.classified.kind == LineKind::PathChange) handled.prefix = prefix_;
    if (info.classified.kind == LineKind::FileEntry) {
        const Entry& entry = entries_[info.entry];
        handled.expanded = view(entry.expanded);
        handled.fullPath = view(entry.fullPath);
        handled.result = &lookups_[info.entry].result;
        handled.freshness = &entry.freshness;
    }
    return handled;
}

// The one place where a file entry becomes its console line, its line in
// the new list, its report line and its JSON line.
void Chunk::writeEntry(const ChunkContext& context, std::size_t index, Entry& entry) {
    const Line& info = lines_[index];
    const LookupResult& result = lookups_[info.entry].result;
    std::string_view fullPath = view(entry.fullPath);
    if (result.found) entry.freshness = checkFreshness(rules_, context.runTicks, result);
    const Freshness& freshness = entry.freshness;
    if (context.streams.has(Stream::Console)) {
        std::string& console = outputs_[Stream::Console];
        console.append(LookingFor.data(), LookingFor.size());
        console.append(fullPath.data(), fullPath.size());
        console.append(LookingForEnd.data(), LookingForEnd.size());
        std::string_view word = !result.found      ? ConsoleNotFound
                                : freshness.stale    ? ConsoleStale
                                : freshness.tooSmall ? ConsoleTooSmall
                                                     : ConsoleFound;
        console.append(word.data(), word.size());
    }
    ++counts_.entries;
    if (!result.found) ++counts_.notFound;
    if (freshness.stale) ++counts_.stale;
    if (freshness.tooSmall) ++counts_.tooSmall;

    entry_.counter = info.counter;
    entry_.size = info.size;
    EntryOutcome outcome = decideEntry(entry_, info.classified.shape, result.found, result.size, context.days);
    if (context.streams.has(Stream::NewList)) {
        std::string& newList = outputs_[Stream::NewList];
        appendEntryLine(newList, name(info), outcome.counter, outcome.withSize, outcome.recordedSize);
        newList.append("\r\n", 2);
    }
    if (context.streams.has(Stream::Report)) {
        scratch_.clear();
        appendReportLine(scratch_, view(entry.expanded), outcome, freshness);
        appendWithCrLf(outputs_[Stream::Report], scratch_);
    }
    if (context.streams.has(Stream::JsonReport)) {
        appendJsonEntry(outputs_[Stream::JsonReport],
                        JsonEntry{firstLine_ + index, name(info), fullPath, outcome, result, rules_, freshness});
    }
}

}  // namespace fenmar
