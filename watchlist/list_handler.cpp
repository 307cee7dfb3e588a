#include "watchlist/list_handler.h"

#include "check/lookup_diagnosis.h"
#include "clock/run_stamp.h"
#include "watchlist/base_directory.h"
#include "watchlist/stamp_line.h"

namespace fenmar {

namespace {

void applyPathLine(ListPass& pass, PathLineResult result, std::string_view line) {
    if (result == PathAccepted) {
        pass.prefix.swap(pass.scratch);
        if (pass.check.dryRun) describeDirectory(pass.check.platform, pass.check.console, PathDirectoryLabel, pass.prefix);
        return;
    }
    std::ostream& console = pass.check.console;
    console << "Default Path will be used. Invalid Path specification entry encountered:\n*** ";
    console.write(line.data(), static_cast<std::streamsize>(line.size()));
    console << '\n';
    console.flush();
    pass.prefix = pass.baseDirectory;
    if (pass.check.dryRun) describeDirectory(pass.check.platform, console, BaseDirectoryLabel, pass.prefix);
}

// Fills the stamp slot; answers true when `line` still has to be handled
// as the list's first file entry.
bool fillStampSlot(ListPass& pass, std::string_view line) {
    RunStamp stored;
    bool hasStored = readStoredStamp(line, &stored);
    TextWriter& newList = pass.check.newList;
    bool damaged = !hasStored && isStampLike(line);
    if (damaged) {
        pass.scratch.assign(1, ';');
        pass.scratch.append(line.data(), line.size());
        newList.writeLine(pass.scratch);
    }
    RunStamp now;
    if (takeRunStamp(pass.check.platform, &now)) {
        pass.scratch.clear();
        appendStampText(pass.scratch, now);
        newList.writeLine(pass.scratch);
        if (hasStored) pass.days = dayValuesFrom(countElapsedDays(stored, now));
    }
    return !hasStored && !damaged;
}

}  // namespace

void handleListLine(ListPass& pass, std::string_view line) {
    TextWriter& newList = pass.check.newList;
    PathLineResult pathResult = parsePathLine(line, pass.check.platform.separator(), pass.scratch);
    if (pathResult != NotPathLine) {
        applyPathLine(pass, pathResult, line);
        newList.writeLine(line);
        return;
    }
    EntryShape shape = parseEntryLine(line, pass.entry);
    if (shape == CommentOrBlank) {
        newList.writeLine(line);
        return;
    }
    if (pass.stampSlotOpen) {
        pass.stampSlotOpen = false;
        if (!fillStampSlot(pass, line)) return;
    }
    if (!checkFileEntry(pass.check, pass.prefix, pass.entry, shape, pass.days)) pass.someFileMissing = true;
}

}  // namespace fenmar
