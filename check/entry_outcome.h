// What the lookup of one file entry means for the list and the report:
// decided here, written elsewhere.
#ifndef FENMAR_CHECK_ENTRY_OUTCOME_H
#define FENMAR_CHECK_ENTRY_OUTCOME_H

#include <cstdint>

#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "watchlist/entry_line.h"

namespace fenmar {

enum class ReportKind {
    Found,            // the size and its change
    Missing,          // the days missing, "AT LEAST" for a negative counter
    NewEntryMissing,  // a hand-written name seen missing for the first time
};

// A change of size as its direction and magnitude: the difference of two
// 64-bit sizes needs one bit more than a signed 64-bit number holds.
struct SizeChange {
    bool shrank = false;
    std::uint64_t magnitude = 0;
};

// The signed difference `now` minus `before`, exact for any two sizes.
SizeChange sizeChange(std::uint64_t now, std::uint64_t before);

struct EntryOutcome {
    bool found = false;
    std::int32_t counter = 0;        // the new counter: 0 when found
    bool withSize = false;           // whether the new entry line holds a size
    std::uint64_t recordedSize = 0;  // the size written back
    SizeChange change;               // found: the size change the report shows
    ReportKind report = ReportKind::Found;
};

// Decides the new counter, the recorded size, the change and the report
// line's kind of an entry of `shape` from what the search found and the
// run's day values.
EntryOutcome decideEntry(const WatchEntry& entry, EntryShape shape, bool found, std::uint64_t size,
                         const DayValues& days);

}  // namespace fenmar

#endif
