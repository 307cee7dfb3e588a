// Classifying each line of the watch list and writing what belongs into
// the new list: path-change lines, comment and blank lines, the stamp slot
// and file entries.
#ifndef FENMAR_WATCHLIST_LIST_HANDLER_H
#define FENMAR_WATCHLIST_LIST_HANDLER_H

#include <ostream>
#include <string>
#include <string_view>

#include "check/check_entry.h"
#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "watchlist/entry_line.h"
#include "text/text_file.h"

namespace fenmar {

// What the line loop holds from the first line to the last.
struct ListPass {
    ListPass(Platform& platform, std::ostream& console, TextWriter& newList, TextWriter& report)
        : check(platform, console, newList, report) {}

    EntryCheck check;
    std::string baseDirectory;
    std::string prefix;  // the current directory prefix
    bool stampSlotOpen = true;
    DayValues days;
    bool someFileMissing = false;
    WatchEntry entry;
    std::string scratch;
};

// Handles one line as read; every line is written back in its place.
void handleListLine(ListPass& pass, std::string_view line);

}  // namespace fenmar

#endif
