// The loop over the watch list, first line to last: what the list says.
//
// The loop reads the list, classifies each line once (watchlist/list_line.h)
// and hands it, with what it was classified as, to the chunks
// (app/chunk.h) through their travel (app/chunk_travel.h): the comment,
// blank, rule and path-change lines before the stamp slot; then, once it
// has taken this run's stamp and fixed the day values at the slot, the
// lines after it, a path-change or rule line beginning a chunk, since it
// changes how the lines after it are handled. It keeps the directory
// prefix and the rules in force as the list sets them, and numbers the
// stretches of the list under one prefix (each path-change line begins
// one), so that the chunks of one directory are told apart cheaply.
//
// The few bytes that are the loop's own go the same road as the chunks'
// (app/outputs.h), in their place: the byte order mark in front of the new
// list, the report's header, the stamp line at the slot, and the JSON
// report's first line (the run, with its stamp, so it is made at the slot,
// and held in front of whatever a dry run wrote to that stream before) and
// last line (the summary).
#ifndef FENMAR_APP_LINE_LOOP_H
#define FENMAR_APP_LINE_LOOP_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/chunk.h"
#include "app/chunk_travel.h"
#include "app/commentary.h"
#include "app/line_counts.h"
#include "app/outputs.h"
#include "clock/date_time.h"
#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "text/text_file.h"
#include "watchlist/base_directory.h"
#include "watchlist/entry_line.h"
#include "watchlist/list_line.h"
#include "watchlist/rule_line.h"

namespace fenmar {

// What classifies a line: classifyLine, but for tests that count.
using LineClassifier = ListLine (*)(std::string_view line, char separator, bool atStampSlot, std::string& path);

// Where the loop's streams go, and what it runs with.
struct LoopSetup {
    Sinks sinks{};  // null for a stream that goes nowhere (and is not made)
    Commentary* commentary = nullptr;  // a dry run's
    Lookahead lookahead = DefaultLookahead;
    LineClassifier classify = classifyLine;
};

class LineLoop {
public:
    // What every line of the run shares: the base directory (the prefix
    // until a path-change line) and the run's date and time.
    LineLoop(Platform& platform, DirectoryPrefix baseDirectory, DateAndTime now, const LoopSetup& setup);
    LineLoop(const LineLoop&) = delete;
    LineLoop& operator=(const LineLoop&) = delete;

    // Reads the list to its end (or to a read error) and handles every
    // line; a byte order mark in front of the list goes in front of the new
    // list. What is thrown (memory running out) goes on after the lines
    // before it have been written out. A list read to its end gets the
    // JSON report's summary.
    ReadOutcome readList(LineReader& reader);

    bool someFileMissing() const { return travel_.counts().someFileMissing(); }
    // What the lines copied out so far came to.
    const LineCounts& counts() const { return travel_.counts(); }
    const DayValues& days() const { return days_; }

private:
    // Holds what reaches the JSON report before its first line, the run's,
    // and writes it after that line.
    class HeadFirst final : public Sink {
    public:
        void write(std::string_view bytes) override;
        void flush() override;
        Sink* inner = nullptr;
        bool open = false;  // the first line goes straight through
        bool done = false;
        std::string held;
    };

    ReadOutcome readLines(LineReader& reader);
    // Takes in a path-change line or a line that sets or ends a rule: it
    // changes how the lines after it are handled, and so begins a chunk.
    // False for any other line.
    bool takeSetting(const ListLine& classified);
    // The line at the stamp slot: this run's stamp, and the day values.
    void fillStampSlot(const ListLine& classified, std::string_view line);
    // The JSON report's first line, with `stampText` (empty without one).
    void writeRunLine(std::string_view stampText);

    Platform& platform_;
    const char separator_;
    const DirectoryPrefix baseDirectory_;
    const DateAndTime now_;
    const LineClassifier classify_;
    HeadFirst jsonHead_;
    DayValues days_;
    std::optional<std::uint64_t> runTicks_;
    bool atStampSlot_ = true;
    DirectoryPrefix prefix_;  // the directory prefix in force for the lines read
    std::uint64_t stretch_ = 0;  // and its stretch: path-change lines so far
    Rules rules_;             // and the rules
    std::size_t lineNumber_ = 0;
    // The line read last (in the reader's buffer, or in lineRoom_), and
    // scratch of the loop's reading and classifying, kept for its room.
    std::string_view line_;
    std::string lineRoom_;
    std::string path_;
    Outputs own_;  // the loop's own bytes
    ChunkContext context_;
    ChunkTravel travel_;
};

}  // namespace fenmar

#endif
