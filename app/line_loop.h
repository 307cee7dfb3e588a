// The loop over the watch list, first line to last: each line is
// classified, acted on, and written back into the new list in its place;
// each file entry is looked up, shown on the console and reported.
//
// Lines are read a window ahead of the line being written: reading,
// classifying and following the directory prefix happen as a line enters
// the window, and its lookup may then run on a worker (app/lookahead.h).
// Once the workers run on fast storage, runs of plain lines enter the
// window as batches that a worker handles whole (app/entry_batch.h).
// Everything a run writes is written as the line leaves the window, in
// list order, exactly as a serial run writes it.
#ifndef FENMAR_APP_LINE_LOOP_H
#define FENMAR_APP_LINE_LOOP_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/lookahead.h"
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
             std::string baseDirectory, std::string date, bool dryRun, Lookahead lookahead = Lookahead::Automatic);
    LineLoop(const LineLoop&) = delete;
    LineLoop& operator=(const LineLoop&) = delete;

    // Reads the list to its end (or to a read error) and handles every
    // line; a byte order mark in front of the list goes in front of the
    // new list.
    ReadOutcome readList(LineReader& reader);

    // Handles one line at once, without a window.
    void handleListLine(std::string_view line);

    bool someFileMissing() const { return someFileMissing_; }
    // What the loop holds between lines.
    const std::string& prefix() const { return prefix_; }
    bool atStampSlot() const { return atStampSlot_; }
    const DayValues& days() const { return days_; }

private:
    // A line in the window, with what was found out when it entered; or a
    // batch of lines.
    struct Item {
        EntryBatch* batch = nullptr;
        std::string line;
        ListLine classified;
        bool atStampSlot = false;  // the line is the one at the stamp slot
        std::string path;          // an accepted path-change line's path
        WatchEntry entry;
        std::string expanded;  // the entry's name with the run's date
        int directory = -1;    // the open directory the lookup uses, or -1
        PendingLookup lookup;
    };

    // A directory prefix opened for the lookups under it, and how many of
    // the window's lookups still use it.
    struct OpenDirectory {
        SearchDirectory directory;
        std::size_t users = 0;
    };
    // Opens `prefix` in a free slot; -1 when none is free or it does not open.
    int openDirectory(const std::string& prefix);
    // The slot of the read prefix's open directory, for one more lookup
    // under it (opened first when `worthOpening` and not open yet); -1 for
    // none: the lookup then uses the joined path.
    int useReadDirectory(bool worthOpening);
    const SearchDirectory* directoryAt(int slot) const;

    // Wildcard lookups in the window that wait, by directory, so that later
    // ones in the same directory join them (app/lookahead.h).
    struct WildcardGroup {
        std::string directory;
        PendingLookup* leader = nullptr;
        std::uint64_t leaderSerial = 0;
        PendingLookup* last = nullptr;
        std::size_t size = 0;
    };
    // Queues `lookup`, alone or as a member of a group of wildcard lookups.
    void queueLookup(PendingLookup& lookup);

    // As a line enters the window: classifies it, follows the directory
    // prefix and queues the lookup of a file entry.
    void classify(Item& item);
    void prepare(Item& item);
    // As it leaves, in list order: does and writes what the line asks for.
    void consume(Item& item);
    // Whether a line just read may go into a batch, and putting it there.
    bool batchable(std::string_view line) const;
    void addToBatch(std::string_view line);
    // Hands the batch being filled on to the workers.
    void closeBatch();
    void consumeBatch(Item& item);
    // Whether batches are used: once the stamp slot is filled and the
    // workers have shown that lookups are fast.
    void decideBatching();
    void changePath(PathLineResult result, const Item& item);
    void fillStampSlot(const ListLine& classified, std::string_view line);
    void checkFileEntry(Item& item);
    void writeConsole(std::string_view text);
    // Reads lines into the window until it is full, the list ends, or it
    // holds its share of bytes.
    void refill(LineReader& reader);
    // Starts the workers and widens the window for them.
    void startWorkers();
    Item& itemAt(std::size_t index) { return *window_[(front_ + index) % window_.size()]; }

    Platform& platform_;
    std::ostream& console_;
    TextWriter& newList_;
    TextWriter& report_;
    const std::string baseDirectory_;
    const std::string date_;  // the run's DateString
    const bool dryRun_;
    const Lookahead lookahead_;

    // Where the window's reading stands.
    std::string readPrefix_;
    bool readAtStampSlot_ = true;
    std::size_t entriesQueued_ = 0;
    int readDirectory_ = -1;
    bool readDirectoryStale_ = true;  // the prefix changed since it was opened
    std::size_t entriesUnderPrefix_ = 0;  // before it is opened
    bool workersTried_ = false;
    bool listEnded_ = false;
    ReadOutcome outcome_ = ReadOutcome::ListEnded;

    // Where the writing stands.
    std::string prefix_;  // the directory prefix in force
    bool atStampSlot_ = true;
    DayValues days_;
    bool someFileMissing_ = false;
    std::string text_;

    // The window: a ring of lines, `count_` of them from `front_` on. Its
    // items stay where they are when it widens, so that the lookups the
    // pool holds stay valid. It comes before the pool: the pool's workers
    // are stopped before the lookups they may still hold go away.
    std::vector<std::unique_ptr<Item>> window_;
    std::vector<OpenDirectory> directories_;
    std::size_t nextDirectory_ = 0;
    std::vector<WildcardGroup> groups_;
    std::size_t nextGroup_ = 0;
    std::uint64_t lookupsPrepared_ = 0;
    std::size_t front_ = 0;
    std::size_t count_ = 0;
    std::size_t lines_ = 0;  // lines in the window, those of its batches too
    std::size_t bytes_ = 0;
    // Where each line is read and classified before it enters the window.
    std::unique_ptr<Item> probe_;
    // The batches, used in turn, and the one being filled.
    std::vector<std::unique_ptr<EntryBatch>> batches_;
    std::size_t nextBatch_ = 0;
    std::size_t batchesInUse_ = 0;
    Item* filling_ = nullptr;
    bool batchingDecided_ = false;
    LookupPool pool_;
};

}  // namespace fenmar

#endif
