// The loop over the watch list, first line to last.
//
// The loop reads the list and cuts it into chunks (app/chunk.h), the one
// unit of work: the comment, blank, rule and path-change lines before the
// stamp slot; then, once it has written this run's stamp and fixed the day
// values at the slot, runs of lines that end before each path-change or
// rule line or once they hold the share that the pacing gives
// (app/pacing.h). Every
// chunk runs on a worker (app/chunk_pool.h) or on the loop's own thread,
// and the loop copies every chunk's bytes out in list order: the console
// with its flushes, the new list, the report, and adds up what its lines
// came to (app/line_counts.h). A serial run, and a list too short to be
// worth it, never start a worker. A chunk whose answers through a directory
// kept open for its prefix tell against a file is copied out once they are
// confirmed, or else after it has been run again with every path looked up
// by itself (app/chunk.h).
//
// Nothing that running ahead wants is required. A worker that cannot be
// started, memory that runs out while the loop sets chunks up, or a chunk
// that a worker could not finish as the loop would, leave the rest of the
// run serial, and its bytes and exit code those of a serial run; going
// serial also closes every directory kept open for lookups, so that a
// lookup made again needs no more than a serial run does.
#ifndef FENMAR_APP_LINE_LOOP_H
#define FENMAR_APP_LINE_LOOP_H

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/chunk.h"
#include "app/chunk_pool.h"
#include "app/commentary.h"
#include "app/line_counts.h"
#include "app/pacing.h"
#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "text/text_file.h"
#include "watchlist/base_directory.h"
#include "watchlist/entry_line.h"
#include "watchlist/list_line.h"
#include "watchlist/rule_line.h"

namespace fenmar {

// Whether chunks may run on workers.
enum class Lookahead {
    Automatic,  // workers once the list is long enough for them
    Serial,     // every chunk run by the loop itself
    Always,     // workers from the first line on, whatever the list (for tests)
};

// What a run uses: a build may force the workers on even for short lists,
// so that its tests run them.
#ifdef FENMAR_FORCE_LOOKAHEAD
constexpr Lookahead DefaultLookahead = Lookahead::Always;
#else
constexpr Lookahead DefaultLookahead = Lookahead::Automatic;
#endif

class LineLoop {
public:
    // Where the loop writes, and what every line of the run shares: the
    // base directory (the prefix until a path-change line) and the run's
    // date. A dry run gives its commentary.
    LineLoop(Platform& platform, std::ostream& console, TextWriter& newList, TextWriter& report,
             DirectoryPrefix baseDirectory, std::string date, Commentary* commentary = nullptr,
             Lookahead lookahead = DefaultLookahead);
    ~LineLoop();
    LineLoop(const LineLoop&) = delete;
    LineLoop& operator=(const LineLoop&) = delete;

    // Reads the list to its end (or to a read error) and handles every
    // line; a byte order mark in front of the list goes in front of the new
    // list. What is thrown (memory running out) goes on after the lines
    // before it have been written out.
    ReadOutcome readList(LineReader& reader);

    bool someFileMissing() const { return someFileMissing_; }
    // What the lines copied out so far came to.
    const LineCounts& counts() const { return counts_; }
    const DayValues& days() const { return days_; }

private:
    // A chunk handed on or waiting to be, in list order.
    struct InFlight {
        Chunk* chunk = nullptr;
        bool queued = false;  // in the pool's queue
    };

    void readLines(LineReader& reader);
    // Takes in a path-change line (`path` other than NotPathLine) or a
    // line that sets or ends a rule: it changes how the lines after it are
    // handled, and so begins a chunk. False for any other line.
    bool takeSetting(PathLineResult path, const RuleLine& rule);
    // The line at the stamp slot: this run's stamp, and the day values.
    void fillStampSlot(const ListLine& classified, std::string_view line);
    // Adds `line` to the chunk being filled, first beginning one for it
    // when `fresh` or there is none.
    void addLine(std::string_view line, bool fresh);
    // Hands the chunk being filled on; keeps what is in flight within
    // bounds by copying chunks out.
    void endChunk();
    // Runs (or waits for) the oldest chunk in flight and copies it out.
    void copyOutOldest();
    void copyOutAll();
    // Starts the workers, when the list has shown it is worth it.
    void startWorkers();
    void addWorkers();
    // The rest of the run is serial: the workers finish what they began
    // and end.
    void goSerial();
    bool overBounds() const;
    void writeConsole(std::string_view text);

    Platform& platform_;
    std::ostream& console_;
    TextWriter& newList_;
    TextWriter& report_;
    const DirectoryPrefix baseDirectory_;
    const std::string date_;
    const Lookahead lookahead_;

    DayValues days_;
    bool atStampSlot_ = true;
    bool someFileMissing_ = false;
    LineCounts counts_;
    ReadOutcome outcome_ = ReadOutcome::ListEnded;
    DirectoryPrefix prefix_;  // the directory prefix in force for the lines read
    Rules rules_;             // and the rules
    std::optional<std::uint64_t> runTicks_;
    std::size_t lineNumber_ = 0;
    std::size_t linesAfterSlot_ = 0;
    // Scratch of the loop's own classifying, kept for its room.
    std::string line_;
    std::string path_;
    WatchEntry entry_;
    std::string text_;

    ChunkContext context_;
    Pacing pacing_;
    unsigned processors_ = 1;
    bool serial_;         // no worker is, or will be, started
    bool workersTried_ = false;
    bool mayGrow_ = true;  // more workers can be started
    bool chunkFailed_ = false;
    std::size_t chunkLines_ = Pacing::FirstChunkLines;  // for the chunk being filled
    // Every chunk made, and those free for the next lines.
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<Chunk*> free_;
    Chunk* filling_ = nullptr;
    // The chunks in flight, a ring from `oldest_`, with their lines and
    // bytes.
    std::vector<InFlight> inFlight_;
    std::size_t oldest_ = 0;
    std::size_t inFlightCount_ = 0;
    std::size_t linesAhead_ = 0;
    std::size_t bytesAhead_ = 0;
    // Last, so that its workers are stopped before the chunks they may
    // still hold go away.
    std::unique_ptr<ChunkPool> pool_;
};

}  // namespace fenmar

#endif
