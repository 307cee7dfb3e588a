#include "watchlist/entry_line.h"

#include <optional>

#include "text/decimal.h"
#include "watchlist/base_directory.h"

namespace fenmar {

namespace {
bool isSeparator(char c) { return c == ' ' || c == '\t'; }
}  // namespace

bool isCommentOrBlank(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && isSeparator(line[at])) ++at;
    return at == line.size() || line[at] == ';';
}

std::string_view nextWord(std::string_view& text) {
    std::size_t start = 0;
    while (start < text.size() && isSeparator(text[start])) ++start;
    std::size_t stop = start;
    while (stop < text.size() && !isSeparator(text[stop])) ++stop;
    std::string_view word = text.substr(start, stop - start);
    text.remove_prefix(stop);
    return word;
}

EntryShape parseEntryLine(std::string_view line, WatchEntry& entry) {
    std::string_view rest = line;
    std::string_view name = nextWord(rest);
    if (name.empty() || name.front() == ';') return EntryShape::CommentOrBlank;
    entry.name.assign(name.data(), name.size());
    entry.counter = -1;
    entry.size = 0;

    std::optional<WrappedNumber> counter = readWrappingNumber(nextWord(rest));
    if (!counter) return EntryShape::NameOnly;
    entry.counter = static_cast<std::int32_t>(counter->value);
    std::optional<std::uint64_t> size = readSizeNumber(nextWord(rest));
    if (!size) return EntryShape::NameAndCounter;
    entry.size = *size;
    return EntryShape::FullEntry;
}

EntryLoss lostWords(std::string_view line) {
    EntryLoss loss;
    std::string_view rest = line;
    loss.name = nextWord(rest);
    std::string_view second = nextWord(rest);
    if (!second.empty() && !readWrappingNumber(second)) {
        loss.lost = LostWords::AfterName;
        loss.word = second;
        return loss;
    }
    nextWord(rest);
    std::string_view fourth = nextWord(rest);
    if (!fourth.empty()) {
        loss.lost = LostWords::AfterThird;
        loss.word = fourth;
    }
    return loss;
}

void appendEntryLine(std::string& out, std::string_view name, std::int32_t counter, bool withSize,
                     std::uint64_t size) {
    // The numbers are put together first and appended in one piece.
    char numbers[2 * (1 + MaxDecimalLength)];
    char* at = numbers;
    *at++ = ' ';
    at = putSigned(at, counter);
    if (withSize) {
        *at++ = ' ';
        at = putUnsigned(at, size);
    }
    // A name that begins like a path-change line (the user indented it, so
    // it was read as a file entry) keeps one blank in front: written in the
    // first column it would turn into a path-change line on the next run.
    if (startsWithPathKey(name)) out.push_back(' ');
    out.append(name.data(), name.size());
    out.append(numbers, static_cast<std::size_t>(at - numbers));
}

}  // namespace fenmar
