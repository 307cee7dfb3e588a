// The work for one file entry: expand, look up, write the new entry line,
// the console progress and the report line.
#ifndef FENMAR_CHECK_CHECK_ENTRY_H
#define FENMAR_CHECK_CHECK_ENTRY_H

#include <ostream>
#include <string>
#include <string_view>

#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "watchlist/entry_line.h"
#include "text/text_file.h"

namespace fenmar {

// What checking an entry writes to, and buffers it reuses from entry to
// entry so that the steady state allocates nothing.
struct EntryCheck {
    EntryCheck(Platform& platformIn, std::ostream& consoleIn, TextWriter& newListIn, TextWriter& reportIn)
        : platform(platformIn), console(consoleIn), newList(newListIn), report(reportIn) {}

    Platform& platform;
    std::ostream& console;
    TextWriter& newList;
    TextWriter& report;
    std::string date;  // the run's DateString
    bool dryRun = false;  // explain every lookup that finds nothing

    std::string expanded;
    std::string fullPath;
    std::string text;
};

// Handles one file entry under `prefix`; answers whether its file was found.
bool checkFileEntry(EntryCheck& check, std::string_view prefix, const WatchEntry& entry, EntryShape shape,
                    const DayValues& days);

}  // namespace fenmar

#endif
