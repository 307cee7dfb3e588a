#include "check/check_entry.h"

#include "check/lookup_diagnosis.h"
#include "check/missing_count.h"
#include "check/name_template.h"
#include "check/report_line.h"

namespace fenmar {

namespace {
// Straight into the console's buffer: the progress texts are the bulk of
// the console output, and the stream's sentry would cost more than the
// copy. Flushing stays with the stream's other writers.
void writeConsole(std::ostream& console, std::string_view text) {
    if (std::streambuf* buffer = console.rdbuf()) buffer->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}
}  // namespace

bool checkFileEntry(EntryCheck& check, std::string_view prefix, const WatchEntry& entry, EntryShape shape,
                    const DayValues& days) {
    expandNameTemplate(entry.name, check.date, check.expanded);
    buildFullPath(prefix, check.expanded, check.fullPath);

    writeConsole(check.console, LookingFor);
    writeConsole(check.console, check.fullPath);
    writeConsole(check.console, LookingForEnd);

    LookupResult lookup = lookUpFile(check.platform, check.fullPath);
    std::string& text = check.text;
    if (lookup.found) {
        writeConsole(check.console, ConsoleFound);
        std::uint32_t size = foundSize(lookup.size);
        text.clear();
        appendEntryLine(text, entry.name, 0, true, size);
        check.newList.writeLine(text);

        std::int64_t change = shape == FullEntry ? static_cast<std::int64_t>(size) - entry.size
                                                 : static_cast<std::int64_t>(size);
        text.clear();
        appendFoundLine(text, check.expanded, size, change);
        check.report.write(text);
    } else {
        writeConsole(check.console, ConsoleNotFound);
        if (check.dryRun) explainNotFound(check.platform, check.console, check.fullPath);
        std::int32_t counter = shape == NameOnly ? -1 : nextMissingCount(shape, entry.counter, days);
        text.clear();
        appendEntryLine(text, entry.name, counter, shape == FullEntry, entry.size);
        check.newList.writeLine(text);

        text.clear();
        if (shape == NameOnly) {
            appendNewEntryMissingLine(text, check.expanded);
        } else {
            appendMissingLine(text, check.expanded, counter);
        }
        check.report.write(text);
    }
    closeLookup(check.platform, lookup);
    return lookup.found;
}

}  // namespace fenmar
