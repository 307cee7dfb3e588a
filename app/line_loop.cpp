#include "app/line_loop.h"

#include <exception>
#include <optional>
#include <utility>

#include "clock/run_stamp.h"
#include "platform/utf8.h"
#include "watchlist/base_directory.h"
#include "watchlist/stamp_line.h"

namespace fenmar {

LineLoop::LineLoop(Platform& platform, std::ostream& console, TextWriter& newList, TextWriter& report,
                   DirectoryPrefix baseDirectory, std::string date, Commentary* commentary, Lookahead lookahead)
    : platform_(platform),
      console_(console),
      newList_(newList),
      report_(report),
      baseDirectory_(std::move(baseDirectory)),
      date_(std::move(date)),
      lookahead_(lookahead),
      prefix_(baseDirectory_),
      context_{platform, baseDirectory_.path, date_, days_, runTicks_, commentary},
      serial_(lookahead == Lookahead::Serial) {}

LineLoop::~LineLoop() {
    if (pool_) pool_->stop();
}

ReadOutcome LineLoop::readList(LineReader& reader) {
    if (reader.skipByteOrderMark()) newList_.write(ByteOrderMark);
    try {
        readLines(reader);
    } catch (...) {
        // The lines before the one that could not be handled are written
        // out first, as a serial run writes them; then it goes on. After a
        // chunk that failed at a line, nothing after it is written.
        goSerial();
        if (!chunkFailed_) copyOutAll();
        throw;
    }
    copyOutAll();
    return outcome_;
}

void LineLoop::readLines(LineReader& reader) {
    const char separator = platform_.separator();
    for (;;) {
        outcome_ = reader.readLine(line_);
        if (outcome_ != ReadOutcome::LineRead) break;
        ++lineNumber_;
        if (atStampSlot_) {
            // Before the slot, each line is classified here: the first one
            // that is no comment, blank or path-change line fills it.
            ListLine classified = classifyLine(line_, separator, true, path_, entry_);
            if (takeSetting(classified.pathResult, classified.rule)) {
                addLine(line_, true);
            } else if (classified.kind == LineKind::CommentOrBlank) {
                addLine(line_, false);
            } else {
                fillStampSlot(classified, line_);
                if (classified.kind == LineKind::FileEntry) addLine(line_, true);
            }
            continue;
        }
        // After it, only path-change lines and rule lines change how later
        // lines are handled: each begins a chunk.
        PathLineResult path = parsePathLine(line_, separator, path_);
        RuleLine rule;
        if (path == PathLineResult::NotPathLine && !line_.empty() && line_.front() == ';') rule = parseRuleLine(line_);
        addLine(line_, takeSetting(path, rule));
        ++linesAfterSlot_;
        if (!workersTried_ && !serial_ &&
            (lookahead_ == Lookahead::Always || linesAfterSlot_ >= Pacing::SerialLines)) {
            startWorkers();
        }
    }
}

bool LineLoop::takeSetting(PathLineResult path, const RuleLine& rule) {
    if (path != PathLineResult::NotPathLine) {
        // The path is read as its line is.
        if (path == PathLineResult::PathAccepted) {
            prefix_.path = path_;
            prefix_.encoding = nameEncodingOf(line_);
        } else {
            prefix_ = baseDirectory_;
        }
    } else if (rule.kind == RuleLineKind::Sets || rule.kind == RuleLineKind::Ends) {
        rules_.apply(rule);
    } else {
        return false;
    }
    return true;
}

void LineLoop::fillStampSlot(const ListLine& classified, std::string_view line) {
    // Everything before the slot is written out before its line.
    endChunk();
    copyOutAll();
    atStampSlot_ = false;
    if (classified.kind == LineKind::DamagedStamp) {
        text_.clear();
        appendDamagedStampLine(text_, line);
        newList_.writeLine(text_);
    }
    std::optional<RunStamp> now = takeRunStamp(platform_);
    if (!now) return;  // no stamp this run
    runTicks_ = (static_cast<std::uint64_t>(now->high) << 32) | now->low;
    text_.clear();
    appendStampText(text_, *now);
    newList_.writeLine(text_);
    if (classified.kind == LineKind::StoredStamp) {
        days_ = dayValuesFrom(countElapsedDays(classified.storedStamp, *now));
    }
}

void LineLoop::addLine(std::string_view line, bool fresh) {
    if (filling_ != nullptr &&
        (fresh || filling_->lines() >= chunkLines_ || filling_->bytes() + line.size() > Pacing::MostChunkBytes)) {
        endChunk();
    }
    for (int attempt = 0;; ++attempt) {
        try {
            if (filling_ == nullptr) {
                if (free_.empty()) {
                    chunks_.push_back(std::make_unique<Chunk>());
                    free_.push_back(chunks_.back().get());
                }
                filling_ = free_.back();
                free_.pop_back();
                filling_->begin(prefix_, rules_, lineNumber_);
                // Serially, small chunks would gain nothing.
                chunkLines_ = serial_ ? Pacing::MostChunkLines : pacing_.chunkLines();
            }
            filling_->add(line);
            return;
        } catch (...) {
            // Memory that running ahead holds is given back first; only a
            // serial run's own shortage stands.
            if (serial_ || attempt > 0) throw;
            goSerial();
            if (filling_ != nullptr) {
                Chunk* partial = filling_;
                filling_ = nullptr;
                copyOutAll();
                filling_ = partial;
            } else {
                copyOutAll();
            }
        }
    }
}

void LineLoop::endChunk() {
    if (filling_ == nullptr) return;
    Chunk* chunk = filling_;
    filling_ = nullptr;
    if (inFlightCount_ == inFlight_.size()) {
        // A ring twice as large; memory running out leaves the chunk to be
        // run at once instead.
        try {
            std::vector<InFlight> larger(inFlight_.empty() ? 8 : 2 * inFlight_.size());
            for (std::size_t i = 0; i < inFlightCount_; ++i) {
                larger[i] = inFlight_[(oldest_ + i) % inFlight_.size()];
            }
            inFlight_ = std::move(larger);
            oldest_ = 0;
        } catch (...) {
            if (serial_) throw;
            goSerial();
            copyOutAll();
            if (inFlight_.empty()) throw;
        }
    }
    InFlight& added = inFlight_[(oldest_ + inFlightCount_) % inFlight_.size()];
    added.chunk = chunk;
    added.queued = false;
    ++inFlightCount_;
    linesAhead_ += chunk->lines();
    bytesAhead_ += chunk->bytes();
    chunk->asked = std::chrono::steady_clock::now();
    if (pool_ && pool_->workers() > 0) {
        try {
            pool_->submit(*chunk, pacing_.chunkLines(), pacing_.slow());
            added.queued = true;
        } catch (...) {
            goSerial();
        }
    }
    while (inFlightCount_ > 0 && overBounds()) copyOutOldest();
}

bool LineLoop::overBounds() const {
    // Serially each chunk is copied out as soon as it is filled; before the
    // workers are started the first lines wait for them.
    if (serial_) return true;
    if (!pool_ || pool_->workers() == 0) return workersTried_ || linesAhead_ > Pacing::SerialLines;
    return inFlightCount_ > Pacing::MostChunksAhead || linesAhead_ > pacing_.linesAhead(pool_->workers()) ||
           bytesAhead_ > Pacing::MostBytesAhead;
}

void LineLoop::copyOutOldest() {
    InFlight taken = inFlight_[oldest_];
    oldest_ = (oldest_ + 1) % inFlight_.size();
    --inFlightCount_;
    Chunk& chunk = *taken.chunk;
    linesAhead_ -= chunk.lines();
    bytesAhead_ -= chunk.bytes();
    if (taken.queued) {
        pool_->await(chunk);
    } else {
        chunk.run(context_, false);
    }
    if (chunk.failed()) {
        // A worker could not run it as the loop would: the loop does, the
        // serial way, with no worker left holding anything.
        goSerial();
        chunk.run(context_, false);
    }
    if (!chunk.confirmed(context_)) {
        // An answer against a file came through a directory that the prefix
        // no longer names: every path again by itself.
        chunk.run(context_, pool_ && pool_->workers() > 0, true);
        if (chunk.failed()) {
            goSerial();
            chunk.run(context_, false, true);
        }
    }
    pacing_.measured(chunk.entries(), chunk.lookupTime());
    std::string_view console = chunk.console();
    std::size_t from = 0;
    for (std::size_t at : chunk.flushes()) {
        writeConsole(console.substr(from, at - from));
        console_.flush();
        from = at;
    }
    writeConsole(console.substr(from));
    newList_.writeBytes(chunk.newList());
    report_.writeBytes(chunk.report());
    if (chunk.someFileMissing()) someFileMissing_ = true;
    counts_ += chunk.counts();
    free_.push_back(&chunk);
    // What went wrong at a line goes on from here, after what the lines
    // before it wrote.
    if (chunk.error()) {
        chunkFailed_ = true;
        std::rethrow_exception(chunk.error());
    }
    addWorkers();
}

void LineLoop::copyOutAll() {
    endChunk();
    while (inFlightCount_ > 0) copyOutOldest();
}

void LineLoop::startWorkers() {
    workersTried_ = true;
    try {
        processors_ = platform_.usableProcessors();
        unsigned wanted = lookahead_ == Lookahead::Always ? Pacing::ForcedWorkers : pacing_.workersFor(processors_);
        pool_ = std::make_unique<ChunkPool>(context_);
        if (pool_->start(wanted) == 0) {
            goSerial();
            return;
        }
    } catch (...) {
        // No memory for the workers: the run stays serial.
        pool_.reset();
        goSerial();
        return;
    }
    // The chunks that waited for the workers go to them, in list order.
    for (std::size_t i = 0; i < inFlightCount_; ++i) {
        InFlight& waiting = inFlight_[(oldest_ + i) % inFlight_.size()];
        try {
            pool_->submit(*waiting.chunk, pacing_.chunkLines(), pacing_.slow());
            waiting.queued = true;
        } catch (...) {
            goSerial();
            return;
        }
    }
}

void LineLoop::addWorkers() {
    // More workers while storage is slow, for as long as they start.
    if (!mayGrow_ || serial_ || lookahead_ == Lookahead::Always || !pool_ || pool_->workers() == 0) return;
    unsigned wanted = pacing_.workersFor(processors_);
    unsigned running = pool_->workers();
    if (wanted > running && pool_->start(wanted - running) < wanted) mayGrow_ = false;
}

void LineLoop::goSerial() {
    serial_ = true;
    if (pool_) pool_->stop();
    // Nothing that running ahead held stays open for the lookups after it.
    platform_.closeKeptDirectories();
}

// Straight into the console's buffer: the progress texts are the bulk of
// the console output, and the stream's sentry would cost more than the
// copy. Flushing stays with the stream's other writers.
void LineLoop::writeConsole(std::string_view text) {
    if (text.empty()) return;
    if (std::streambuf* buffer = console_.rdbuf()) {
        buffer->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

}  // namespace fenmar
