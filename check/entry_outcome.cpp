#include "check/entry_outcome.h"

#include "check/missing_count.h"

namespace fenmar {

SizeChange sizeChange(std::uint64_t now, std::uint64_t before) {
    if (now < before) return SizeChange{true, before - now};
    return SizeChange{false, now - before};
}

EntryOutcome decideEntry(const WatchEntry& entry, EntryShape shape, bool found, std::uint64_t size,
                         const DayValues& days) {
    EntryOutcome outcome;
    outcome.found = found;
    if (found) {
        outcome.counter = 0;
        outcome.withSize = true;
        outcome.recordedSize = size;
        // A full entry shows the change since its recorded size; a name
        // without one shows the size itself.
        outcome.change = sizeChange(outcome.recordedSize, shape == EntryShape::FullEntry ? entry.size : 0);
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
