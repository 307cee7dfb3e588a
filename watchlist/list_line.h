// What a line of the watch list is, told apart in the order the list's
// format gives: a path-change line, a comment or blank line (among them
// the rule lines of watchlist/rule_line.h), the stamp slot (the first line
// that is neither), or a file entry.
#ifndef FENMAR_WATCHLIST_LIST_LINE_H
#define FENMAR_WATCHLIST_LIST_LINE_H

#include <string>
#include <string_view>

#include "clock/run_stamp.h"
#include "watchlist/base_directory.h"
#include "watchlist/entry_line.h"
#include "watchlist/rule_line.h"

namespace fenmar {

enum class LineKind {
    PathChange,      // "PATH=...": accepted (the path is given) or refused
    CommentOrBlank,  // copied as it is
    RuleLine,        // a comment that sets or ends a freshness or size rule
    StoredStamp,     // at the stamp slot: the previous run's stamp
    DamagedStamp,    // at the stamp slot: digits and ':' that are no stamp
    FileEntry,       // a file entry (at the stamp slot too, when it holds no stamp)
};

// One classified line. The path of an accepted path-change line goes to a
// buffer that the caller keeps from line to line (see classifyLine), so
// that a line costs no allocation. A file entry is only told apart here:
// its words are its own to read (parseEntryLine), where it is handled.
struct ListLine {
    LineKind kind = LineKind::CommentOrBlank;
    PathLineResult pathResult = PathLineResult::NotPathLine;  // PathChange
    RunStamp storedStamp;                                     // StoredStamp
    RuleLine rule;  // RuleLine; for a comment, whether it looks meant as one
};

// Classifies `line`; `atStampSlot` is true until a line has filled the
// stamp slot. An accepted path goes to `path`, with the end rule applied
// for `separator`.
ListLine classifyLine(std::string_view line, char separator, bool atStampSlot, std::string& path);

}  // namespace fenmar

#endif
