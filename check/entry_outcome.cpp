#include "check/entry_outcome.h"

#include "check/missing_count.h"

namespace fenmar {

EntryOutcome decideEntry(const WatchEntry& entry, EntryShape shape, bool found, FileSize size,
                         const DayValues& days) {
    EntryOutcome outcome;
    outcome.found = found;
    if (found) {
        outcome.counter = 0;
        outcome.withSize = true;
        outcome.recordedSize = foundSize(size);
        std::int64_t recorded = static_cast<std::int64_t>(outcome.recordedSize);
        outcome.change = shape == EntryShape::FullEntry ? recorded - entry.size : recorded;
        outcome.report = ReportKind::Found;
        return outcome;
    }
    // A missed entry keeps the size it had; a hand-written name has none.
    outcome.withSize = shape == EntryShape::FullEntry;
    outcome.recordedSize = entry.size;
    if (shape == EntryShape::NameOnly) {
        outcome.counter = -1;
        outcome.report = ReportKind::NewEntryMissing;
    } else {
        outcome.counter = nextMissingCount(shape, entry.counter, days);
        outcome.report = ReportKind::Missing;
    }
    return outcome;
}

}  // namespace fenmar
