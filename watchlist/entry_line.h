// File-entry lines of the watch list, both ways: the name, then optionally
// the missing-day counter, then optionally the recorded size, as words
// split at blanks and tabs; and the line a run writes back for an entry.
#ifndef FENMAR_WATCHLIST_ENTRY_LINE_H
#define FENMAR_WATCHLIST_ENTRY_LINE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace fenmar {

enum class EntryShape {
    FullEntry,       // name, counter and size
    NameAndCounter,  // name and counter; size 0
    NameOnly,        // name alone; counter -1
    CommentOrBlank,  // no word, or the first word begins with ';'
};

struct WatchEntry {
    std::string name;            // the first word, a template keeps its '#'
    std::int32_t counter = -1;   // missing-day counter
    std::uint64_t size = 0;      // recorded size, whole
};

// Whether parseEntryLine would answer CommentOrBlank: no word, or a first
// word that begins with ';'. Reads no more of the line than that.
bool isCommentOrBlank(std::string_view line);

// Splits off the next word of `text` (blanks and tabs separate words) and
// answers it; empty when there is none. `text` is advanced past it.
std::string_view nextWord(std::string_view& text);

// Fills `entry` from `line` and answers its shape. The record is left
// unused for CommentOrBlank.
EntryShape parseEntryLine(std::string_view line, WatchEntry& entry);

// Words of a file entry's line that the line written back for it loses
// without a word, in the two ways a hand-written line most often does not
// do what it seems to say.
enum class LostWords {
    None,
    AfterName,   // the second word is no number: the entry ends at its name
                 // ("monthly report.pdf" is the entry "monthly")
    AfterThird,  // words after the third: an entry holds at most a name, a
                 // counter and a size
};

struct EntryLoss {
    LostWords lost = LostWords::None;
    std::string_view name;  // the first word
    std::string_view word;  // the first word lost
};

// What `line`, a file entry's line, loses.
EntryLoss lostWords(std::string_view line);

// Appends the line written back for an entry (no line break):
// name " " counter, then " " size when `withSize`. A name beginning with
// "PATH=" in any case gets one blank in front, so that the line is read
// back as the same file entry and not as a path-change line.
void appendEntryLine(std::string& out, std::string_view name, std::int32_t counter, bool withSize,
                     std::uint64_t size);

}  // namespace fenmar

#endif
