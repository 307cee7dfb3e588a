/*
 * Turns a batch of list lines into output bytes in three passes: file entries are parsed and their
 * paths built, all paths are looked up together, then the lines are written in list order. begin()
 * and add() fill the batch, run() makes the passes, and confirmed() and handled() read what the
 * run left behind. Texts are held as offsets into two growing strings, and entryOf_ ties a line to
 * its entry and its lookup, which share one index. Each pass may stop short at a line, and the
 * next pass goes no further than that.
 */
#include "app/chunk.h"

#include <new>

#include "app/console_text.h"
#include "check/entry_outcome.h"
#include "check/freshness.h"
#include "check/json_report.h"
#include "check/name_template.h"
#include "check/report_line.h"
#include "platform/utf8.h"
#include "platform/wildcard.h"
#include "text/crlf.h"

namespace fenmar {

// Only the input is replaced here. Results of an earlier run, and `asked` and `probe`, stay as
// they were; run() clears the results itself.
void Chunk::begin(const DirectoryPrefix& prefix, std::uint64_t stretch, const Rules& rules, std::size_t firstLine) {
    text_.clear();
    lines_.clear();
    prefix_.path.assign(prefix.path);
    prefix_.encoding = prefix.encoding;
    prefix_.stretch = stretch;
    rules_ = rules;
    firstLine_ = firstLine;
}

void Chunk::add(std::string_view text, const ListLine& classified) {
    // Beyond what a line's end can say, as memory running out would be.
    if (text_.size() + text.size() >= MostBytes) throw std::bad_alloc();
    // The end recorded is at most 2^40 - 1, the largest value that fits Line's 40 bits. The line
    // goes in before its text so that a failed append needs only a pop_back, which cannot throw.
    lines_.push_back(Line(text_.size() + text.size(), classified));
    try {
        text_.append(text.data(), text.size());
    } catch (...) {
        lines_.pop_back();
        throw;
    }
}

std::string_view Chunk::line(std::size_t index) const {
    std::size_t begin = index == 0 ? 0 : lines_[index - 1].end();
    return std::string_view(text_).substr(begin, lines_[index].end() - begin);
}

void Chunk::run(const ChunkContext& context, bool ahead, bool byPath) noexcept {
    // Everything a run produces is reset, while the lines, prefix and rules are left alone, so the
    // same chunk can be run again with other arguments.
    outputs_.clear();
    lineEnds_.clear();
    counts_ = LineCounts{};
    failed_ = false;
    error_ = nullptr;
    confirmation_.unconfirmed = false;
    confirmation_.mixed = false;
    entryCount_ = 0;
    strings_.clear();
    measured_.time = std::chrono::nanoseconds(0);
    measured_.usage = ThreadUsage{};
    measured_.plain = true;
    // What is thrown at a line (memory running out, say) stops the chunk
    // there; the lines before it still give their bytes, as in a serial
    // run, which then goes on to throw it.
    std::exception_ptr thrown;
    std::size_t prepared = 0;
    try {
        // The table only grows, and slots of lines that are not file entries keep old values.
        // Check a line's kind before reading its slot.
        if (entryOf_.size() < lines_.size()) entryOf_.resize(lines_.size());
        for (; prepared < lines_.size(); ++prepared) prepare(context, prepared);
    } catch (...) {
        thrown = std::current_exception();
    }
    // Called even when preparing threw, for the entries completed before that. A later pass that
    // throws replaces `thrown`, rightly so: it only handles lines before the earlier failure, so
    // its own failure comes first in the list.
    std::size_t lookedUp = lookUp(context, entryCount_, byPath, thrown);
    confirmation_.lookedUp = std::chrono::steady_clock::now();
    if (ahead) {
        bool exhausted = false;
        for (std::size_t i = 0; i < lookedUp; ++i) {
            exhausted = exhausted || lookups_[i].result.why.failure == LookupFailure::OutOfResources;
        }
        // Returns before anything is written, so a chunk that fails here has empty outputs and
        // zero counts.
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
            if (lines_[i].kind() == LineKind::FileEntry && entryOf_[i] == lookedUp) {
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
    if (lines_[index].kind() != LineKind::FileEntry) return;
    if (entryCount_ == entries_.size()) entries_.emplace_back();
    Entry& entry = entries_[entryCount_];
    // Its words: the name (the first word, which stays in text_), the
    // counter and the size.
    std::string_view text = line(index);
    entry.shape = parseEntryLine(text, scratch_.entry);
    std::size_t start = text.find_first_not_of(" \t");
    // Stored as an offset from the start of text_, not of the line: a line at byte 10 with two
    // leading blanks and a five-byte name gives {12, 5}.
    entry.name = Piece{static_cast<std::size_t>(text.data() - text_.data()) + start, scratch_.entry.name.size()};
    entry.counter = scratch_.entry.counter;
    entry.size = scratch_.entry.size;
    entry.encoding = nameEncodingOf(text);
    expandNameTemplate(name(entry), context.date, scratch_.expanded);
    entry.expanded = keep(scratch_.expanded);
    // The prefix and the expanded name must be kept back to back, since one Piece covers both.
    // With prefix "d/" and name "a.txt" in an empty strings_, expanded is {0, 5} and fullPath is
    // {5, 7}.
    entry.fullPath = keep(prefix_.path);
    entry.fullPath.length += keep(scratch_.expanded).length;
    entry.freshness = Freshness{};
    // Counted last, so an entry that threw halfway is not looked up, and its slot is filled afresh
    // next time.
    entryOf_[index] = entryCount_++;
}

PathEncoding Chunk::encodingOf(const Entry& entry) const {
    return PathEncoding{prefix_.path.size(), prefix_.encoding, entry.encoding};
}

Chunk::Piece Chunk::keep(std::string_view text) {
    Piece piece{strings_.size(), text.size()};
    strings_.append(text.data(), text.size());
    return piece;
}

bool Chunk::confirmed(const ChunkContext& context) const {
    if (!confirmation_.unconfirmed) return true;
    // Only one kept directory is remembered, so answers that came through different ones cannot be
    // confirmed by a single check and count as unconfirmed at once.
    return !confirmation_.mixed &&
           context.platform.confirmKept(prefix_.path, confirmation_.kept, confirmation_.lookedUp);
}

std::size_t Chunk::lookUp(const ChunkContext& context, std::size_t count, bool byPath, std::exception_ptr& thrown) {
    if (count == 0) return 0;
    lookups_.resize(count);
    // Under a rule, a wildcard's newest match counts: the lookup then looks
    // at every match.
    for (std::size_t i = 0; i < count; ++i) {
        // These paths are views into strings_, so nothing may be appended to it from here until
        // the results are no longer used. Preparing every entry first ensures that.
        lookups_[i] = Lookup{view(entries_[i].fullPath), rules_.any(), {}, encodingOf(entries_[i])};
    }
    // With no prefix, each path is looked up by itself.
    std::string_view prefix = byPath ? std::string_view() : std::string_view(prefix_.path);
    ThreadUsage before;
    if (probe) {
        char separator = context.platform.separator();
        // Only the last component of each path is examined, and the scan ends at the first
        // wildcard. It runs before the usage and the clock are read, so its cost is not measured
        // as lookup time.
        for (std::size_t i = 0; i < count && measured_.plain; ++i) {
            std::string_view path = lookups_[i].path;
            measured_.plain = !hasWildcard(path.substr(lastComponentStart(path, separator)));
        }
        before = context.platform.threadUsage();
    }
    auto began = std::chrono::steady_clock::now();
    try {
        context.platform.lookUp(prefix, lookups_.data(), count, asked);
        measured_.time = std::chrono::steady_clock::now() - began;
        if (probe) measured_.usage = context.platform.threadUsage().since(before);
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
    const Line& info = lines_[index];
    std::string_view text = line(index);
    switch (info.kind()) {
        case LineKind::PathChange: {
            if (info.path() != PathLineResult::PathAccepted && context.streams.has(Stream::Console)) {
                std::string& console = outputs_[Stream::Console];
                console.append(InvalidPathLine.data(), InvalidPathLine.size());
                console.append(text.data(), text.size());
                console += '\n';
                // The console is flushed after the message about a rejected path. The line itself
                // still goes to the new list, accepted or not.
                outputs_.flush(Stream::Console);
            }
            if (context.streams.has(Stream::NewList)) appendLine(outputs_[Stream::NewList], text);
            break;
        }
        case LineKind::FileEntry:
            writeEntry(context, index, entries_[entryOf_[index]]);
            break;
        default:
            if (context.streams.has(Stream::NewList)) appendLine(outputs_[Stream::NewList], text);
            break;
    }
}

// Needs a run that reached this line. The views and pointers returned refer to the chunk's own
// storage and last only until it is run or filled again; for lines other than file entries the
// result and freshness pointers are null.
HandledLine Chunk::handled(std::size_t index) const {
    const Line& info = lines_[index];
    ListLine classified;
    classified.kind = info.kind();
    classified.pathResult = info.path();
    classified.rule.kind = info.rule();
    HandledLine handled{firstLine_ + index, line(index), classified, {}, {}, {}, nullptr, nullptr, {}};
    if (info.kind() == LineKind::PathChange) {
        handled.prefix = prefix_.path;
        handled.encoding = PathEncoding{prefix_.path.size(), prefix_.encoding, prefix_.encoding};
    }
    if (info.kind() == LineKind::FileEntry) {
        const Entry& entry = entries_[entryOf_[index]];
        handled.expanded = view(entry.expanded);
        handled.fullPath = view(entry.fullPath);
        handled.encoding = encodingOf(entry);
        handled.result = &lookups_[entryOf_[index]].result;
        handled.freshness = &entry.freshness;
    }
    return handled;
}

// The one place where a file entry becomes its console line, its line in
// the new list, its report line and its JSON line.
void Chunk::writeEntry(const ChunkContext& context, std::size_t index, Entry& entry) {
    const LookupResult& result = lookups_[entryOf_[index]].result;
    std::string_view fullPath = view(entry.fullPath);
    // An entry not found keeps the blank Freshness that prepare() gave it, so the rules are not
    // checked against a missing file.
    if (result.found) entry.freshness = checkFreshness(rules_, context.runTicks, result);
    const Freshness& freshness = entry.freshness;
    if (context.streams.has(Stream::Console)) {
        std::string& console = outputs_[Stream::Console];
        console.append(LookingFor.data(), LookingFor.size());
        console.append(fullPath.data(), fullPath.size());
        console.append(LookingForEnd.data(), LookingForEnd.size());
        // The word of the first rule that fires.
        std::string_view word = result.found ? ConsoleFound : ConsoleNotFound;
        // The order of RuleRows sets precedence: when two rules fire, the console shows the word
        // of the earlier row, while the counts below include both.
        for (const RuleRow& row : RuleRows) {
            if (!freshness.fired(row.key)) continue;
            word = row.consoleWord;
            break;
        }
        console.append(word.data(), word.size());
    }
    ++counts_.entries;
    if (!result.found) ++counts_.notFound;
    for (std::size_t i = 0; i < RuleKeyCount; ++i) counts_.fired[i] += freshness.findings[i].fired ? 1 : 0;

    // The scratch entry still holds the fields of the last entry parsed, so this entry's counter
    // and size are put back before deciding. The name is taken from name(entry) instead.
    scratch_.entry.counter = entry.counter;
    scratch_.entry.size = entry.size;
    EntryOutcome outcome = decideEntry(scratch_.entry, entry.shape, result.found, result.size, context.days);
    if (context.streams.has(Stream::NewList)) {
        std::string& newList = outputs_[Stream::NewList];
        appendEntryLine(newList, name(entry), outcome.counter, outcome.withSize, outcome.recordedSize);
        newList.append("\r\n", 2);
    }
    if (context.streams.has(Stream::Report)) {
        scratch_.text.clear();
        appendReportLine(scratch_.text, view(entry.expanded), outcome, freshness);
        appendWithCrLf(outputs_[Stream::Report], scratch_.text);
    }
    if (context.streams.has(Stream::JsonReport)) {
        appendJsonEntry(outputs_[Stream::JsonReport],
                        JsonEntry{firstLine_ + index, name(entry), fullPath, outcome, result, rules_, freshness,
                                  &context.platform});
    }
    // An answer against a file through a kept directory waits for the
    // prefix to be confirmed.
    if ((!outcome.found || freshness.problem()) && result.throughKept) {
        // Once set, `mixed` stays set for the run: answers through directories A, B and then B
        // again leave it true, although `kept` ends as B.
        if (confirmation_.unconfirmed && result.keptDirectory != confirmation_.kept) confirmation_.mixed = true;
        confirmation_.unconfirmed = true;
        confirmation_.kept = result.keptDirectory;
    }
}

}  // namespace fenmar
