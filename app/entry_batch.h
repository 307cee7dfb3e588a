// A run of consecutive list lines handled whole on a worker thread.
//
// Once the stamp slot has been filled, the lines that are file entries,
// comments or blank lines need nothing from the lines around them but the
// directory prefix in force and the run's day values. A batch holds such a
// run of lines under one prefix; a worker classifies them, looks their
// files up, decides each entry and writes, into three buffers of the
// batch, the exact bytes that the console, the new list and the report
// get from them. The line loop then only copies those buffers out, in list
// order, so that reading and writing are all that is left on its thread.
//
// Entries with a wildcard stay out of batches: the loop gathers those of
// a directory for one scan of it (app/lookahead.h).
#ifndef FENMAR_APP_ENTRY_BATCH_H
#define FENMAR_APP_ENTRY_BATCH_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "clock/elapsed_days.h"
#include "platform/platform.h"
#include "watchlist/entry_line.h"

namespace fenmar {

class EntryBatch {
public:
    // The most lines a batch holds, and bytes of lines (a longer line
    // stays out of batches).
    static constexpr std::size_t MostLines = 128;
    static constexpr std::size_t MostBytes = 32 * 1024;

    EntryBatch();
    EntryBatch(const EntryBatch&) = delete;
    EntryBatch& operator=(const EntryBatch&) = delete;

    // Empties the batch for lines under `prefix`, with the run's `date`
    // (the DateString) and day values.
    void begin(const std::string& prefix, const std::string& date, const DayValues& days, char separator);
    // Adds a line that classifies as a file entry, a comment or a blank
    // line after the stamp slot, holds no wildcard and is at most
    // MostBytes long.
    void add(std::string_view line);
    bool full() const { return ends_.size() >= MostLines || text_.size() >= MostBytes; }
    std::size_t lines() const { return ends_.size(); }
    std::size_t bytes() const { return text_.size(); }
    // How many of the lines are file entries, once run() has returned.
    std::size_t entries() const { return entries_; }

    // Looks up and writes out every line (on a worker, or on the loop's
    // thread when it gets there first): it looks up what a serial run
    // looks up for the same lines, in the same order, relative to the
    // prefix's directory opened for the batch.
    void run(Platform& platform);

    // What the lines give, byte for byte, once run() has returned.
    const std::string& console() const { return console_; }
    const std::string& newList() const { return newList_; }  // lines end in CR LF
    const std::string& report() const { return report_; }    // lines end in CR LF
    bool someFileMissing() const { return someFileMissing_; }
    // What was thrown at a line (memory that ran out, say), or null: the
    // buffers then hold what the lines before it give.
    std::exception_ptr error() const { return error_; }

private:
    void runLines(Platform& platform);
    std::string_view line(std::size_t index) const;

    // The lines, one after another, and where each ends.
    std::string text_;
    std::vector<std::uint32_t> ends_;
    std::size_t entries_ = 0;

    std::string prefix_;
    const std::string* date_ = nullptr;
    DayValues days_;
    char separator_ = '/';

    // The worker's scratch, kept from batch to batch.
    std::string path_;
    WatchEntry entry_;
    std::string expanded_;
    std::string fullPath_;
    std::string scratch_;

    std::string console_;
    std::string newList_;
    std::string report_;
    bool someFileMissing_ = false;
    std::exception_ptr error_;
};

}  // namespace fenmar

#endif
