// What a dry run says besides the console lines of a run.
//
// The engine writes exactly a run's lines. Where a dry run has more to
// say, the engine tells its commentary, when it has one, of every line
// that a chunk handles (every line of the list but a stamp line at the
// stamp slot), as it copies the line's bytes out, on the loop's own thread
// and in list order; what the commentary writes into the outputs it is
// given (app/outputs.h) goes out right after that line's own bytes. A run
// has no commentary; the dry run's (app/dry_run.cpp) says whether each
// directory can be searched, why a name was not found or breaks a rule,
// and which lines of the list will not do what they seem to say. Since it
// is only ever called from one thread, it shares nothing that needs a
// guard.
#ifndef FENMAR_APP_COMMENTARY_H
#define FENMAR_APP_COMMENTARY_H

#include <cstddef>
#include <string>
#include <string_view>

#include "app/line_counts.h"
#include "app/outputs.h"
#include "check/freshness.h"
#include "platform/platform.h"
#include "watchlist/list_line.h"

namespace fenmar {

// One line of the list as the engine handled it.
struct HandledLine {
    std::size_t number;          // its number in the list, the first line's 1
    std::string_view text;       // the line as read
    ListLine classified;         // its kind, how a path-change line was read, a rule line's kind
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
    // After the bytes of `line`: what to add to the outputs, and to
    // `counts`, the run's counts.
    virtual void lineHandled(const HandledLine& line, Outputs& outputs, LineCounts& counts) = 0;
};

}  // namespace fenmar

#endif
