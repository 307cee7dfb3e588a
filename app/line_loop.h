// The loop over the watch list, first line to last: each line is
// classified, acted on, and written back into the new list in its place;
// each file entry is looked up, shown on the console and reported.
#ifndef FENMAR_APP_LINE_LOOP_H
#define FENMAR_APP_LINE_LOOP_H

#include <ostream>
#include <string>
#include <string_view>

#include "check/name_template.h"
#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "text/text_file.h"
#include "watchlist/entry_line.h"
#include "watchlist/list_line.h"

namespace fenmar {

class LineLoop {
public:
    // Where the loop writes, and what every line of the run shares: the
    // base directory (the prefix until a path-change line) and the run's
    // date. A dry run also says why each lookup that finds nothing failed
    // and whether each directory that names are looked up in can be
    // searched.
    LineLoop(Platform& platform, std::ostream& console, TextWriter& newList, TextWriter& report,
             std::string baseDirectory, std::string date, bool dryRun);
    LineLoop(const LineLoop&) = delete;
    LineLoop& operator=(const LineLoop&) = delete;

    // Reads the list to its end (or to a read error) and handles every
    // line; a byte order mark in front of the list goes in front of the
    // new list.
    ReadOutcome readList(LineReader& reader);

    // Handles one line as read.
    void handleListLine(std::string_view line);

    bool someFileMissing() const { return someFileMissing_; }
    // What the loop holds between lines.
    const std::string& prefix() const { return prefix_; }
    bool atStampSlot() const { return atStampSlot_; }
    const DayValues& days() const { return days_; }

private:
    void changePath(PathLineResult result, std::string_view line);
    void fillStampSlot(const ListLine& classified, std::string_view line);
    void checkFileEntry(EntryShape shape);
    void writeConsole(std::string_view text);

    Platform& platform_;
    std::ostream& console_;
    TextWriter& newList_;
    TextWriter& report_;
    const std::string baseDirectory_;
    const std::string date_;  // the run's DateString
    const bool dryRun_;

    std::string prefix_;  // the directory prefix in force
    bool atStampSlot_ = true;
    DayValues days_;
    bool someFileMissing_ = false;

    // Reused from line to line, so that the steady state allocates nothing.
    std::string line_;
    std::string path_;
    WatchEntry entry_;
    EntryLookup lookup_;
    std::string text_;
};

}  // namespace fenmar

#endif
