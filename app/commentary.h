// What a dry run says besides the console lines of a run.
//
// The engine writes exactly a run's console lines. Where a dry run has
// more to say, the engine tells its commentary, when it has one, of every
// line that a chunk handles (every line of the list but a stamp line at
// the stamp slot), right after that line's own console text, and the
// commentary adds lines of its own to the chunk's console text there: so
// they stand in list order whichever thread ran the chunk. A run has no
// commentary; the dry run's (app/dry_run.cpp) says whether each directory
// can be searched, why a name was not found or breaks a rule, and which
// lines of the list will not do what they seem to say. The engine calls it from several
// threads at once, so an implementation guards what it shares; what it
// counts goes into the chunk's counts (app/line_counts.h), which no other
// thread touches.
#ifndef FENMAR_APP_COMMENTARY_H
#define FENMAR_APP_COMMENTARY_H

#include <cstddef>
#include <string>
#include <string_view>

#include "app/line_counts.h"
#include "check/freshness.h"
#include "platform/platform.h"
#include "watchlist/list_line.h"

namespace fenmar {

// One line of the list as the engine handled it.
struct HandledLine {
    std::size_t number;          // its number in the list, the first line's 1
    std::string_view text;       // the line as read
    const ListLine& classified;  // its kind, and how a path-change line or an entry was read
    // A path-change line: the directory prefix now in force, the line's
    // own path (when accepted) or the base directory again.
    std::string_view prefix;
    // A file entry: its name with the run's date, the full path looked up,
    // what the lookup found, and what the rules in force found of it.
    std::string_view expanded;
    std::string_view fullPath;
    const LookupResult* result = nullptr;
    const Freshness* freshness = nullptr;
    // How the prefix (a path-change line) or the full path (a file entry)
    // is read.
    PathEncoding encoding;
};

class Commentary {
public:
    virtual ~Commentary() = default;
    // After the console text of `line`: what to add to `console`, the
    // chunk's console text, and to `counts`, the chunk's counts.
    virtual void lineHandled(const HandledLine& line, std::string& console, LineCounts& counts) = 0;
};

}  // namespace fenmar

#endif
