#include "watchlist/entry_line.h"

#include "text/decimal.h"

namespace fenmar {

namespace {
bool isSeparator(char c) { return c == ' ' || c == '\t'; }
}  // namespace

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
    if (name.empty() || name.front() == ';') return CommentOrBlank;
    entry.name.assign(name.data(), name.size());
    entry.counter = -1;
    entry.size = 0;

    std::uint32_t number = 0;
    if (!readWrappingNumber(nextWord(rest), &number)) return NameOnly;
    entry.counter = static_cast<std::int32_t>(number);
    if (!readWrappingNumber(nextWord(rest), &number)) return NameAndCounter;
    entry.size = number;
    return FullEntry;
}

}  // namespace fenmar
