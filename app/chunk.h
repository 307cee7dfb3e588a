// A chunk: consecutive lines of the watch list, the one unit of work of a
// run.
//
// The line loop (app/line_loop.h) reads and classifies every line once and
// hands it, with its classification, to the chunk being filled. A chunk
// ends before a line that changes how the entries after it are handled (a
// path-change line or a rule line begins the next chunk) or once it holds
// its share of lines; the directory prefix and the rules in force come with
// it. Running a chunk looks up every file entry among its lines with one
// call of the platform (which may serve them with fewer calls of the
// system), decides each entry and writes into its outputs (app/outputs.h)
// the exact bytes that every stream gets from its lines, and counts what
// its lines came to. A chunk runs on a worker (app/chunk_pool.h) or on the
// loop's own thread; either way it is copied out in list order
// (app/chunk_travel.h), so that every mode writes what a serial run writes.
// Where a dry run comments on the lines, the chunk marks where each line's
// bytes end, and the comments go in there at copy-out.
//
// An answer that a lookup gives through a directory that the platform kept
// open for the prefix, and that tells against a file (not found, stale, too
// small), stands only once the prefix is seen to name that directory still
// (confirmed()); otherwise the chunk is run again with every path looked up
// by itself (`byPath`).
//
// Running ahead of the loop must never change an answer. A chunk that a
// worker cannot finish as the loop would (a lookup met descriptors or
// memory running out while other chunks held theirs; something was
// thrown) is left failed, and the loop runs it again itself, the serial
// way.
#ifndef FENMAR_APP_CHUNK_H
#define FENMAR_APP_CHUNK_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commentary.h"
#include "app/line_counts.h"
#include "app/outputs.h"
#include "check/freshness.h"
#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "watchlist/base_directory.h"
#include "watchlist/entry_line.h"
#include "watchlist/list_line.h"
#include "watchlist/rule_line.h"

namespace fenmar {

// What every chunk of a run shares. It does not change while chunks run:
// the day values are fixed at the stamp slot, before any chunk with a file
// entry in it runs.
struct ChunkContext {
    Platform& platform;
    const std::string& baseDirectory;
    const std::string& date;  // the run's DateString
    const DayValues& days;
    // The run's time in FILETIME ticks (its stamp's instant), none when
    // the run has no stamp.
    const std::optional<std::uint64_t>& runTicks;
    StreamSet streams;  // the streams that go somewhere
    bool marksLines;    // each line's end is marked, for a commentary
};

class Chunk {
public:
    Chunk() = default;
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // Empties the chunk for lines under `prefix` and `rules` (in force
    // after the chunk's first line, when that is a path-change or rule
    // line), the first of them line `firstLine` of the list. `stretch`
    // numbers the lines under one prefix: the loop counts a stretch for
    // every path-change line, so chunks of one stretch look up in one
    // directory, and telling them apart costs a comparison of numbers.
    void begin(const DirectoryPrefix& prefix, std::uint64_t stretch, const Rules& rules, std::size_t firstLine);
    // Adds a line as the loop classified it. Whatever runs out of memory,
    // the chunk stays as it was.
    void add(std::string_view line, const ListLine& classified);
    std::size_t lines() const { return lines_.size(); }
    std::size_t bytes() const { return text_.size(); }
    std::size_t firstLine() const { return firstLine_; }
    std::uint64_t stretch() const { return prefix_.stretch; }
    // When the chunk was handed on: a lookup may answer with what was so
    // at that moment or later.
    std::chrono::steady_clock::time_point asked;
    // Whether running it reads its thread's usage around the lookups
    // (Platform::threadUsage), for the pacing's judgement of the storage:
    // two calls of the system for the chunk's lookups.
    bool probe = false;

    // Runs every line. `ahead`: other chunks may be running at the same
    // time and holding resources, so a lookup that meets resources running
    // out, or anything thrown, leaves the chunk failed. Otherwise such a
    // lookup's answer stands (nothing found), and what is thrown is kept
    // for the loop, with the bytes of the lines before it.
    void run(const ChunkContext& context, bool ahead, bool byPath = false) noexcept;
    // Whether its answers stand: true, unless one that tells against a file
    // came through a directory kept for the prefix, which the prefix, by a
    // look begun after the lookups, no longer names (Platform::confirmKept).
    bool confirmed(const ChunkContext& context) const;

    // Once run: whether the loop must run it again itself, and what it
    // gives.
    bool failed() const { return failed_; }
    const Outputs& outputs() const { return outputs_; }
    // Where each line written ends in outputs(), when the context marks
    // lines; and that line as the engine handled it.
    const std::vector<Outputs::Mark>& lineEnds() const { return lineEnds_; }
    HandledLine handled(std::size_t index) const;
    // What its lines came to; the loop adds them up (app/line_counts.h).
    const LineCounts& counts() const { return counts_; }
    std::exception_ptr error() const { return error_; }
    // How many file entries were looked up, and how long that took.
    std::size_t entries() const { return entryCount_; }
    std::chrono::nanoseconds lookupTime() const { return measured_.time; }
    // What the lookups used of their thread, when probed (unknown
    // otherwise), and whether each was a path of its own: no wildcard
    // among them, whose listing another thread may have been reading.
    const ThreadUsage& lookupUsage() const { return measured_.usage; }
    bool plainLookups() const { return measured_.plain; }

private:
    // Where a text stands in text_ or strings_.
    struct Piece {
        std::size_t at = 0;
        std::size_t length = 0;
    };
    // A file entry: its fields as read (its name in text_), its name with
    // the run's date and its full path (in strings_), and what the rules
    // found of it.
    struct Entry {
        EntryShape shape = EntryShape::NameOnly;
        std::int32_t counter = 0;
        std::uint64_t size = 0;
        NameEncoding encoding = NameEncoding::CodePage;  // its line's
        Piece name;
        Piece expanded;
        Piece fullPath;
        Freshness freshness;
    };
    // A line as the loop classified it, in one word: where it ends in
    // text_, and its kind, a path-change line's result and a comment's
    // rule kind, a byte each at the top. The loop writes one for every
    // line into memory that a worker read last, so every byte costs.
    class Line {
    public:
        Line(std::size_t end, const ListLine& classified)
            : bits_((static_cast<std::uint64_t>(end) & EndMask) |
                    (static_cast<std::uint64_t>(classified.kind) << KindShift) |
                    (static_cast<std::uint64_t>(classified.pathResult) << PathShift) |
                    (static_cast<std::uint64_t>(classified.rule.kind) << RuleShift)) {}
        std::size_t end() const { return static_cast<std::size_t>(bits_ & EndMask); }
        LineKind kind() const { return static_cast<LineKind>((bits_ >> KindShift) & 0xFF); }
        PathLineResult path() const { return static_cast<PathLineResult>((bits_ >> PathShift) & 0xFF); }
        RuleLineKind rule() const { return static_cast<RuleLineKind>((bits_ >> RuleShift) & 0xFF); }

    private:
        static constexpr int RuleShift = 40;
        static constexpr int PathShift = 48;
        static constexpr int KindShift = 56;
        static constexpr std::uint64_t EndMask = (std::uint64_t{1} << RuleShift) - 1;
        std::uint64_t bits_;
    };
    // A chunk's text ends within what Line can say: a terabyte.
    static constexpr std::size_t MostBytes = std::size_t{1} << 40;

    std::string_view line(std::size_t index) const;
    // Makes a file entry ready for its lookup.
    void prepare(const ChunkContext& context, std::size_t index);
    // Looks up the first `count` entries; answers how many were looked up
    // before one threw (then `thrown` holds it).
    std::size_t lookUp(const ChunkContext& context, std::size_t count, bool byPath, std::exception_ptr& thrown);
    void write(const ChunkContext& context, std::size_t index);
    void writeEntry(const ChunkContext& context, std::size_t index, Entry& entry);
    // How the full path of `entry` is read: the prefix as its line or
    // argument is, the name as its own line is.
    PathEncoding encodingOf(const Entry& entry) const;
    // Appends `text` to strings_ and answers where it stands.
    Piece keep(std::string_view text);
    std::string_view view(Piece piece) const { return std::string_view(strings_).substr(piece.at, piece.length); }
    std::string_view name(const Entry& entry) const {
        return std::string_view(text_).substr(entry.name.at, entry.name.length);
    }

    // The lines, one after another, and what the loop found of each.
    std::string text_;
    std::vector<Line> lines_;
    // The prefix the lines are under: its path, how its bytes are read,
    // and its stretch of the list.
    struct Prefix {
        std::string path;
        NameEncoding encoding = NameEncoding::CodePage;
        std::uint64_t stretch = 0;
    } prefix_;
    Rules rules_;
    std::size_t firstLine_ = 0;

    // What running found out, kept from run to run for their room.
    std::vector<Entry> entries_;
    std::size_t entryCount_ = 0;
    std::vector<std::size_t> entryOf_;  // by line: its index in entries_, for a file entry
    std::string strings_;
    std::vector<Lookup> lookups_;
    // Scratch of one line at a time.
    struct Scratch {
        WatchEntry entry;
        std::string expanded;
        std::string text;
    } scratch_;

    Outputs outputs_;
    std::vector<Outputs::Mark> lineEnds_;
    LineCounts counts_;
    bool failed_ = false;
    std::exception_ptr error_;
    // The answers to confirm: the directory they came through (`mixed`:
    // more than one), and when the lookups had ended.
    struct Confirmation {
        bool unconfirmed = false;
        bool mixed = false;
        KeptDirectory kept;
        std::chrono::steady_clock::time_point lookedUp;
    } confirmation_;
    // What the lookups took: their time, the thread's usage around them
    // (when probed), and whether none of them was a wildcard.
    struct Measured {
        std::chrono::nanoseconds time{0};
        ThreadUsage usage;
        bool plain = true;
    } measured_;
};

}  // namespace fenmar

#endif
