#include "app/chunk.h"

#include "app/console_text.h"
#include "check/entry_outcome.h"
#include "check/freshness.h"
#include "check/name_template.h"
#include "check/report_line.h"
#include "platform/utf8.h"
#include "text/crlf.h"

namespace fenmar {

void Chunk::begin(const DirectoryPrefix& prefix, const Rules& rules, std::size_t firstLine) {
    text_.clear();
    ends_.clear();
    prefix_.assign(prefix.path);
    prefixEncoding_ = prefix.encoding;
    rules_ = rules;
    firstLine_ = firstLine;
}

void Chunk::add(std::string_view line) {
    // Whatever runs out of memory, the chunk stays as it was.
    ends_.push_back(text_.size() + line.size());
    try {
        text_.append(line.data(), line.size());
    } catch (...) {
        ends_.pop_back();
        throw;
    }
}

std::string_view Chunk::line(std::size_t index) const {
    std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
}

void Chunk::run(const ChunkContext& context, bool ahead, bool byPath) noexcept {
    console_.clear();
    flushes_.clear();
    newList_.clear();
    report_.clear();
    someFileMissing_ = false;
    counts_ = LineCounts{};
    failed_ = false;
    error_ = nullptr;
    unconfirmed_ = false;
    mixed_ = false;
    entryCount_ = 0;
    strings_.clear();
    lookupTime_ = std::chrono::nanoseconds(0);
    // What is thrown at a line (memory running out, say) stops the chunk
    // there; the lines before it still give their bytes, as in a serial
    // run, which then goes on to throw it.
    std::exception_ptr thrown;
    std::size_t prepared = 0;
    try {
        if (classified_.size() < ends_.size()) classified_.resize(ends_.size());
        for (; prepared < ends_.size(); ++prepared) prepare(context, prepared);
    } catch (...) {
        thrown = std::current_exception();
    }
    std::size_t lookedUp = lookUp(context, entryCount_, byPath, thrown);
    lookedUp_ = std::chrono::steady_clock::now();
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
            if (classified_[i].classified.kind == LineKind::FileEntry && classified_[i].entry == lookedUp) {
                writable = i;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < writable; ++i) {
        std::size_t console = console_.size();
        std::size_t flushes = flushes_.size();
        std::size_t newList = newList_.size();
        std::size_t report = report_.size();
        LineCounts counts = counts_;
        try {
            write(context, i);
        } catch (...) {
            // Nothing of the line that failed stays.
            console_.resize(console);
            flushes_.resize(flushes);
            newList_.resize(newList);
            report_.resize(report);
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
    Line& info = classified_[index];
    // Every line of a chunk comes before the stamp slot (comments, blank
    // and path-change lines) or after it: none is read as a stamp.
    info.classified = classifyLine(line(index), context.platform.separator(), false, path_, entry_);
    if (info.classified.kind != LineKind::FileEntry) return;
    if (entryCount_ == entries_.size()) entries_.emplace_back();
    Entry& entry = entries_[entryCount_];
    entry.counter = entry_.counter;
    entry.size = entry_.size;
    entry.encoding = nameEncodingOf(line(index));
    entry.name = keep(entry_.name);
    expandNameTemplate(entry_.name, context.date, expanded_);
    entry.expanded = keep(expanded_);
    entry.fullPath = keep(prefix_);
    entry.fullPath.length += keep(expanded_).length;
    info.entry = entryCount_++;
}

PathEncoding Chunk::encodingOf(const Entry& entry) const {
    return PathEncoding{prefix_.size(), prefixEncoding_, entry.encoding};
}

Chunk::Piece Chunk::keep(std::string_view text) {
    Piece piece{strings_.size(), text.size()};
    strings_.append(text.data(), text.size());
    return piece;
}

bool Chunk::confirmed(const ChunkContext& context) const {
    if (!unconfirmed_) return true;
    return !mixed_ && context.platform.confirmKept(prefix_, kept_, lookedUp_);
}

std::size_t Chunk::lookUp(const ChunkContext& context, std::size_t count, bool byPath, std::exception_ptr& thrown) {
    if (count == 0) return 0;
    lookups_.resize(count);
    // Under a rule, a wildcard's newest match counts: the lookup then looks
    // at every match.
    for (std::size_t i = 0; i < count; ++i) {
        lookups_[i] = Lookup{view(entries_[i].fullPath), rules_.any(), {}, encodingOf(entries_[i])};
    }
    // With no prefix, each path is looked up by itself.
    std::string_view prefix = byPath ? std::string_view() : std::string_view(prefix_);
    auto began = std::chrono::steady_clock::now();
    try {
        context.platform.lookUp(prefix, lookups_.data(), count, asked);
        lookupTime_ = std::chrono::steady_clock::now() - began;
        return count;
    } catch (...) {
    }
    // One of them threw: made one at a time, the lines before the one that
    // throws are written, then what it threw goes on.
    for (std::size_t i = 0; i < count; ++i) {
        try {
            context.platform.lookUp(prefix, &lookups_[i], 1, asked);
        } catch (...) {
            thrown = std::current_exception();
            return i;
        }
    }
    return count;
}

void Chunk::write(const ChunkContext& context, std::size_t index) {
    const Line& info = classified_[index];
    std::string_view text = line(index);
    HandledLine handled{firstLine_ + index, text, info.classified, {}, {}, {}, nullptr, nullptr, {}};
    Freshness freshness;
    switch (info.classified.kind) {
        case LineKind::PathChange: {
            if (info.classified.pathResult != PathLineResult::PathAccepted) {
                console_.append(InvalidPathLine.data(), InvalidPathLine.size());
                console_.append(text.data(), text.size());
                console_ += '\n';
                flushes_.push_back(console_.size());
            }
            appendLine(newList_, text);
            handled.prefix = prefix_;
            handled.encoding = PathEncoding{prefix_.size(), prefixEncoding_, prefixEncoding_};
            break;
        }
        case LineKind::FileEntry: {
            const Entry& entry = entries_[info.entry];
            const LookupResult& result = lookups_[info.entry].result;
            freshness = writeEntry(context, entry, info.classified.shape, result);
            handled.expanded = view(entry.expanded);
            handled.fullPath = view(entry.fullPath);
            handled.encoding = encodingOf(entry);
            handled.result = &result;
            handled.freshness = &freshness;
            break;
        }
        default:
            appendLine(newList_, text);
            break;
    }
    if (context.commentary != nullptr) context.commentary->lineHandled(handled, console_, counts_);
}

// The one place where a file entry becomes its console line, its line in
// the new list and its report line; answers what the rules found of it.
Freshness Chunk::writeEntry(const ChunkContext& context, const Entry& entry, EntryShape shape,
                            const LookupResult& result) {
    std::string_view fullPath = view(entry.fullPath);
    console_.append(LookingFor.data(), LookingFor.size());
    console_.append(fullPath.data(), fullPath.size());
    console_.append(LookingForEnd.data(), LookingForEnd.size());
    Freshness freshness;
    if (result.found) freshness = checkFreshness(rules_, context.runTicks, result);
    std::string_view word = !result.found      ? ConsoleNotFound
                            : freshness.stale    ? ConsoleStale
                            : freshness.tooSmall ? ConsoleTooSmall
                                                 : ConsoleFound;
    console_.append(word.data(), word.size());
    ++counts_.entries;
    if (!result.found) ++counts_.notFound;
    if (freshness.stale) ++counts_.stale;
    if (freshness.tooSmall) ++counts_.tooSmall;

    entry_.counter = entry.counter;
    entry_.size = entry.size;
    EntryOutcome outcome = decideEntry(entry_, shape, result.found, result.size, context.days);
    appendEntryLine(newList_, view(entry.name), outcome.counter, outcome.withSize, outcome.recordedSize);
    newList_.append("\r\n", 2);
    scratch_.clear();
    appendReportLine(scratch_, view(entry.expanded), outcome, freshness);
    appendWithCrLf(report_, scratch_);
    // A stale or too small file is a problem as a missing one is: the run
    // ends with exit code 1.
    if (!outcome.found || freshness.problem()) {
        someFileMissing_ = true;
        if (result.throughKept) {
            if (unconfirmed_ && result.keptDirectory != kept_) mixed_ = true;
            unconfirmed_ = true;
            kept_ = result.keptDirectory;
        }
    }
    return freshness;
}

}  // namespace fenmar
