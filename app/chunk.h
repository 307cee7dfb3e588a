// A chunk: consecutive lines of the watch list, the one unit of work of a
// run.
//
// The line loop (app/line_loop.h) fills a chunk as it reads the list. A
// chunk ends before a line that changes how the entries after it are
// handled (a path-change line or a rule line begins the next chunk) or
// once it holds its share of lines; the directory prefix and the rules in
// force come with it. Running a chunk classifies its lines, looks up every
// file entry among them with one call of the platform (which may serve
// them with fewer calls of the system), decides each entry and writes,
// into three buffers, the exact bytes that the console, the new list and
// the report get from its lines, with the places where the console is
// flushed, and counts what its lines came to. A chunk runs on a worker (app/chunk_pool.h) or on the loop's
// own thread; either way the loop copies its bytes out in list order, so
// that every mode writes what a serial run writes.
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
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commentary.h"
#include "app/line_counts.h"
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
    Commentary* commentary;  // null in a run
};

class Chunk {
public:
    Chunk() = default;
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // Empties the chunk for lines under `prefix` and `rules` (in force
    // after the chunk's first line, when that is a path-change or rule
    // line), the first of them line `firstLine` of the list.
    void begin(const DirectoryPrefix& prefix, const Rules& rules, std::size_t firstLine);
    // Adds a line; its buffers grow as they are used.
    void add(std::string_view line);
    std::size_t lines() const { return ends_.size(); }
    std::size_t bytes() const { return text_.size(); }
    std::size_t firstLine() const { return firstLine_; }
    // When the chunk was handed on: a lookup may answer with what was so
    // at that moment or later.
    std::chrono::steady_clock::time_point asked;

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
    const std::string& console() const { return console_; }
    // Where in console() the console is flushed: after those many bytes.
    const std::vector<std::size_t>& flushes() const { return flushes_; }
    const std::string& newList() const { return newList_; }  // lines end in CR LF
    const std::string& report() const { return report_; }    // lines end in CR LF
    bool someFileMissing() const { return someFileMissing_; }
    // What its lines came to; the loop adds them up (app/line_counts.h).
    const LineCounts& counts() const { return counts_; }
    std::exception_ptr error() const { return error_; }
    // How many file entries were looked up, and how long that took.
    std::size_t entries() const { return entryCount_; }
    std::chrono::nanoseconds lookupTime() const { return lookupTime_; }

private:
    // A file entry: its counter and recorded size, and where its name, its
    // name with the run's date and its full path stand in strings_.
    struct Piece {
        std::size_t at = 0;
        std::size_t length = 0;
    };
    struct Entry {
        std::int32_t counter = 0;
        std::uint64_t size = 0;
        NameEncoding encoding = NameEncoding::CodePage;  // its line's
        Piece name;
        Piece expanded;
        Piece fullPath;
    };
    struct Line {
        ListLine classified;
        std::size_t entry = 0;  // its index in entries_, for a file entry
    };

    std::string_view line(std::size_t index) const;
    // Classifies line `index`, and makes a file entry ready for its lookup.
    void prepare(const ChunkContext& context, std::size_t index);
    // Looks up the first `count` entries; answers how many were looked up
    // before one threw (then `thrown` holds it).
    std::size_t lookUp(const ChunkContext& context, std::size_t count, bool byPath, std::exception_ptr& thrown);
    void write(const ChunkContext& context, std::size_t index);
    Freshness writeEntry(const ChunkContext& context, const Entry& entry, EntryShape shape,
                         const LookupResult& result);
    // How the full path of `entry` is read: the prefix as its line or
    // argument is, the name as its own line is.
    PathEncoding encodingOf(const Entry& entry) const;
    // Appends `text` to strings_ and answers where it stands.
    Piece keep(std::string_view text);
    std::string_view view(Piece piece) const { return std::string_view(strings_).substr(piece.at, piece.length); }

    // The lines, one after another, and where each ends.
    std::string text_;
    std::vector<std::size_t> ends_;
    std::string prefix_;
    NameEncoding prefixEncoding_ = NameEncoding::CodePage;
    Rules rules_;
    std::size_t firstLine_ = 0;

    // What running found out, kept from run to run for their room.
    std::vector<Line> classified_;
    std::vector<Entry> entries_;
    std::size_t entryCount_ = 0;
    std::string strings_;
    std::vector<Lookup> lookups_;
    // Scratch of one line at a time.
    std::string path_;
    WatchEntry entry_;
    std::string expanded_;
    std::string scratch_;

    std::string console_;
    std::vector<std::size_t> flushes_;
    std::string newList_;
    std::string report_;
    bool someFileMissing_ = false;
    LineCounts counts_;
    bool failed_ = false;
    std::exception_ptr error_;
    // The answers to confirm: the directory they came through (`mixed`:
    // more than one), and when the lookups had ended.
    bool unconfirmed_ = false;
    bool mixed_ = false;
    KeptDirectory kept_;
    std::chrono::steady_clock::time_point lookedUp_;
    std::chrono::nanoseconds lookupTime_{0};
};

}  // namespace fenmar

#endif
