// File-entry lines of the watch list: the name, then optionally the
// missing-day counter, then optionally the recorded size, as words split
// at blanks and tabs.
#ifndef FENMAR_WATCHLIST_ENTRY_LINE_H
#define FENMAR_WATCHLIST_ENTRY_LINE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace fenmar {

enum EntryShape {
    FullEntry = 0,       // name, counter and size
    NameAndCounter = 1,  // name and counter; size 0
    NameOnly = 2,        // name alone; counter -1
    CommentOrBlank = 3,  // no word, or the first word begins with ';'
};

struct WatchEntry {
    std::string name;            // the first word, a template keeps its '#'
    std::int32_t counter = -1;   // missing-day counter
    std::uint32_t size = 0;      // recorded size
};

// Splits off the next word of `text` (blanks and tabs separate words) and
// answers it; empty when there is none. `text` is advanced past it.
std::string_view nextWord(std::string_view& text);

// Fills `entry` from `line` and answers its shape. The record is left
// unused for CommentOrBlank.
EntryShape parseEntryLine(std::string_view line, WatchEntry& entry);

}  // namespace fenmar

#endif
