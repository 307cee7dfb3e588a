#include "app/line_loop.h"

#include <exception>
#include <optional>
#include <utility>

#include "app/console_text.h"
#include "app/lookup_diagnosis.h"
#include "check/entry_outcome.h"
#include "check/report_line.h"
#include "clock/run_stamp.h"
#include "platform/wildcard.h"
#include "watchlist/base_directory.h"
#include "watchlist/stamp_line.h"

namespace fenmar {

namespace {
// The window holds at most this many bytes of lines (and always one line,
// however long): memory stays bounded by the window, not by the list.
constexpr std::size_t WindowBytes = 4 << 20;
// The window holds at most this many lines, those in batches too.
constexpr std::size_t WindowLines = 4096;
// Enough batches for a window of full ones, and some short ones besides.
constexpr std::size_t Batches = WindowLines / EntryBatch::MostLines + 16;
constexpr std::size_t ReservedLine = 256;
constexpr unsigned ForcedWorkers = 4;
// Prefixes held open at once: the path-change lines within one window.
constexpr std::size_t OpenDirectories = 64;
// Directories with wildcard lookups waiting in the window at once.
constexpr std::size_t WildcardGroups = 8;
}  // namespace

LineLoop::LineLoop(Platform& platform, std::ostream& console, TextWriter& newList, TextWriter& report,
                   std::string baseDirectory, std::string date, bool dryRun, Lookahead lookahead)
    : platform_(platform),
      console_(console),
      newList_(newList),
      report_(report),
      baseDirectory_(std::move(baseDirectory)),
      date_(std::move(date)),
      dryRun_(dryRun),
      lookahead_(lookahead),
      readPrefix_(baseDirectory_),
      prefix_(baseDirectory_),
      pool_(platform, LookaheadWindow) {
    // A serial run holds one line at a time; otherwise the window starts
    // small, and widens once workers run. Its lines are made as they are
    // first needed, so that a short list costs little.
    window_.resize(lookahead == Lookahead::Serial ? 1 : FirstWindow);
    window_.front() = std::make_unique<Item>();
    probe_ = std::make_unique<Item>();
    directories_.resize(lookahead == Lookahead::Serial ? 1 : OpenDirectories);
    groups_.resize(WildcardGroups);
    for (WildcardGroup& group : groups_) group.directory.reserve(2 * ReservedLine);
}

ReadOutcome LineLoop::readList(LineReader& reader) {
    if (reader.skipByteOrderMark()) newList_.write(ByteOrderMark);
    refill(reader);
    while (count_ > 0) {
        Item& item = itemAt(0);
        if (item.batch != nullptr) {
            consumeBatch(item);
            bytes_ -= item.batch->bytes();
            lines_ -= item.batch->lines();
            item.batch = nullptr;
            --batchesInUse_;
        } else {
            consume(item);
            bytes_ -= item.line.size();
            --lines_;
        }
        front_ = (front_ + 1) % window_.size();
        --count_;
        if (count_ <= window_.size() / 2 && lines_ <= WindowLines / 2) refill(reader);
    }
    return outcome_;
}

void LineLoop::refill(LineReader& reader) {
    decideBatching();
    while (!listEnded_ && count_ < window_.size() && (count_ == 0 || (bytes_ < WindowBytes && lines_ < WindowLines))) {
        outcome_ = reader.readLine(probe_->line);
        if (outcome_ != ReadOutcome::LineRead) {
            listEnded_ = true;
            break;
        }
        bytes_ += probe_->line.size();
        ++lines_;
        if (batchable(probe_->line)) {
            addToBatch(probe_->line);
            continue;
        }
        classify(*probe_);
        closeBatch();
        // The line takes the free place behind the window's last, and the
        // item that was there becomes the next probe.
        std::unique_ptr<Item>& slot = window_[(front_ + count_) % window_.size()];
        if (!slot) slot = std::make_unique<Item>();
        std::swap(slot, probe_);
        prepare(*slot);
        ++count_;
    }
    closeBatch();
    if (!workersTried_ && lookahead_ != Lookahead::Serial &&
        (lookahead_ == Lookahead::Always || entriesQueued_ >= LookaheadThreshold)) {
        startWorkers();
    }
    pool_.adapt();
    pool_.publish();
}

void LineLoop::decideBatching() {
    if (batchingDecided_ || !pool_.running() || dryRun_ || atStampSlot_) return;
    LookupPool::Storage storage = lookahead_ == Lookahead::Always ? LookupPool::Storage::Fast : pool_.storage();
    if (storage == LookupPool::Storage::Unknown) return;
    batchingDecided_ = true;
    // On slow storage every lookup goes to the workers on its own, so that
    // as many as possible wait at once.
    if (storage == LookupPool::Storage::Slow) return;
    batches_.resize(Batches);
    for (auto& batch : batches_) batch = std::make_unique<EntryBatch>();
}

bool LineLoop::batchable(std::string_view line) const {
    // Batches are made once the stamp slot has been read: every line that
    // is not a path-change line is then a file entry, a comment or blank.
    if (batches_.empty() || line.size() > EntryBatch::MostBytes || startsWithPathKey(line)) return false;
    if (filling_ == nullptr && batchesInUse_ == batches_.size()) return false;
    // A file entry's name is its first word: a line without '*' or '?'
    // has no wildcard in its name.
    for (char c : line) {
        if (c == '*' || c == '?') return false;
    }
    return true;
}

void LineLoop::addToBatch(std::string_view line) {
    if (filling_ == nullptr) {
        std::unique_ptr<Item>& slot = window_[(front_ + count_) % window_.size()];
        if (!slot) slot = std::make_unique<Item>();
        filling_ = slot.get();
        ++count_;
        filling_->batch = batches_[nextBatch_].get();
        nextBatch_ = (nextBatch_ + 1) % batches_.size();
        ++batchesInUse_;
        filling_->directory = -1;  // the batch opens its own
        filling_->batch->begin(readPrefix_, date_, days_, platform_.separator());
        PendingLookup& lookup = filling_->lookup;
        lookup.batch = filling_->batch;
        lookup.grouped = false;
        lookup.serial = ++lookupsPrepared_;
        lookup.nextInGroup.store(nullptr, std::memory_order_relaxed);
    }
    filling_->batch->add(line);
    if (filling_->batch->full()) closeBatch();
}

void LineLoop::closeBatch() {
    if (filling_ == nullptr) return;
    filling_->lookup.reset();
    pool_.submit(filling_->lookup);
    filling_ = nullptr;
    // At once: the workers make it while the loop reads on.
    pool_.publish(true);
}

void LineLoop::consumeBatch(Item& item) {
    pool_.await(item.lookup);
    const EntryBatch& batch = *item.batch;
    writeConsole(batch.console());
    newList_.writeBytes(batch.newList());
    report_.writeBytes(batch.report());
    if (batch.someFileMissing()) someFileMissing_ = true;
    // What went wrong at a line goes on from here, after what the lines
    // before it wrote, as in a serial run.
    if (batch.error()) std::rethrow_exception(batch.error());
}

void LineLoop::startWorkers() {
    workersTried_ = true;
    // The window widens first: once the workers run, its lookups' paths
    // are theirs to read.
    std::vector<std::unique_ptr<Item>> wider(LookaheadWindow);
    for (std::size_t i = 0; i < window_.size(); ++i) wider[i] = std::move(window_[(front_ + i) % window_.size()]);
    for (auto& item : wider) {
        if (!item) item = std::make_unique<Item>();
        // Room kept in every line, so that the steady state allocates
        // nothing whatever line lands in it.
        item->line.reserve(ReservedLine);
        item->path.reserve(ReservedLine);
        item->entry.name.reserve(ReservedLine);
        item->expanded.reserve(ReservedLine);
        item->lookup.fullPath.reserve(2 * ReservedLine);
    }
    probe_->line.reserve(ReservedLine);
    probe_->path.reserve(ReservedLine);
    probe_->entry.name.reserve(ReservedLine);
    probe_->expanded.reserve(ReservedLine);
    probe_->lookup.fullPath.reserve(2 * ReservedLine);
    window_ = std::move(wider);
    front_ = 0;
    // When none can be started the run stays serial. Forced on for a
    // short list, a few workers are enough to run alongside the loop.
    pool_.start(lookahead_ == Lookahead::Always ? ForcedWorkers : LookupPool::suitableThreads());
}

void LineLoop::handleListLine(std::string_view line) {
    Item& item = *window_.front();
    item.line.assign(line.data(), line.size());
    classify(item);
    prepare(item);
    consume(item);
}

void LineLoop::classify(Item& item) {
    item.atStampSlot = readAtStampSlot_;
    item.classified = classifyLine(item.line, platform_.separator(), readAtStampSlot_, item.path, item.entry);
}

void LineLoop::prepare(Item& item) {
    item.batch = nullptr;
    item.lookup.batch = nullptr;
    switch (item.classified.kind) {
        case LineKind::PathChange:
            readPrefix_ = item.classified.pathResult == PathLineResult::PathAccepted ? item.path : baseDirectory_;
            readDirectoryStale_ = true;
            entriesUnderPrefix_ = 0;
            break;
        case LineKind::CommentOrBlank:
            break;
        case LineKind::StoredStamp:
        case LineKind::DamagedStamp:
            readAtStampSlot_ = false;
            break;
        case LineKind::FileEntry:
            readAtStampSlot_ = false;
            expandNameTemplate(item.entry.name, date_, item.expanded);
            buildFullPath(readPrefix_, item.expanded, item.lookup.fullPath);
            // The prefix's directory is opened for its second entry: for
            // a single one, opening it would cost more than it saves.
            item.directory = useReadDirectory(entriesUnderPrefix_++ > 0);
            item.lookup.directory = directoryAt(item.directory);
            item.lookup.nameStart = readPrefix_.size();
            queueLookup(item.lookup);
            ++entriesQueued_;
            break;
    }
}

void LineLoop::consume(Item& item) {
    switch (item.classified.kind) {
        case LineKind::PathChange:
            changePath(item.classified.pathResult, item);
            newList_.writeLine(item.line);
            break;
        case LineKind::CommentOrBlank:
            newList_.writeLine(item.line);
            break;
        case LineKind::StoredStamp:
        case LineKind::DamagedStamp:
            fillStampSlot(item.classified, item.line);
            break;
        case LineKind::FileEntry:
            // A list without a stamp gets one before its first entry.
            if (item.atStampSlot) fillStampSlot(item.classified, item.line);
            checkFileEntry(item);
            break;
    }
}

void LineLoop::changePath(PathLineResult result, const Item& item) {
    if (result == PathLineResult::PathAccepted) {
        prefix_ = item.path;
        if (dryRun_) describeDirectory(platform_, console_, PathDirectoryLabel, prefix_);
        return;
    }
    console_ << InvalidPathLine;
    console_.write(item.line.data(), static_cast<std::streamsize>(item.line.size()));
    console_ << '\n';
    console_.flush();
    prefix_ = baseDirectory_;
    if (dryRun_) describeDirectory(platform_, console_, BaseDirectoryLabel, prefix_);
}

void LineLoop::fillStampSlot(const ListLine& classified, std::string_view line) {
    atStampSlot_ = false;
    if (classified.kind == LineKind::DamagedStamp) {
        text_.clear();
        appendDamagedStampLine(text_, line);
        newList_.writeLine(text_);
    }
    std::optional<RunStamp> now = takeRunStamp(platform_);
    if (!now) return;  // no stamp this run
    text_.clear();
    appendStampText(text_, *now);
    newList_.writeLine(text_);
    if (classified.kind == LineKind::StoredStamp) {
        days_ = dayValuesFrom(countElapsedDays(classified.storedStamp, *now));
    }
}

void LineLoop::queueLookup(PendingLookup& lookup) {
    const std::string& path = lookup.fullPath;
    lookup.serial = ++lookupsPrepared_;
    lookup.nextInGroup.store(nullptr, std::memory_order_relaxed);
    // Windows takes '/' as a separator as well as '\'.
    std::size_t cut = platform_.separator() == '\\' ? path.find_last_of("\\/") : path.rfind('/');
    std::size_t patternStart = cut == std::string::npos ? 0 : cut + 1;
    lookup.grouped = path.find('\0') == std::string::npos && hasWildcard(std::string_view(path).substr(patternStart));
    if (!lookup.grouped) {
        lookup.reset();
        pool_.submit(lookup);
        return;
    }
    lookup.wildcard.fullPath = &path;
    lookup.wildcard.patternStart = patternStart;
    std::string_view directory = std::string_view(path).substr(0, patternStart);
    for (WildcardGroup& group : groups_) {
        // A group takes members while its leader is this use of it and no
        // one has claimed it yet.
        if (group.leader == nullptr || group.leader->serial != group.leaderSerial || !group.leader->queued() ||
            group.size >= LargestGroup || group.directory != directory) {
            continue;
        }
        lookup.reset();
        group.last->nextInGroup.store(&lookup, std::memory_order_release);
        group.last = &lookup;
        ++group.size;
        return;
    }
    WildcardGroup& group = groups_[nextGroup_];
    nextGroup_ = (nextGroup_ + 1) % groups_.size();
    group.directory.assign(directory.data(), directory.size());
    group.leader = group.last = &lookup;
    group.leaderSerial = lookup.serial;
    group.size = 1;
    lookup.reset();
    pool_.submit(lookup);
}

int LineLoop::useReadDirectory(bool worthOpening) {
    if (readDirectoryStale_ && worthOpening) {
        readDirectory_ = openDirectory(readPrefix_);
        readDirectoryStale_ = false;
    }
    if (readDirectoryStale_ || readDirectory_ < 0) return -1;
    ++directories_[static_cast<std::size_t>(readDirectory_)].users;
    return readDirectory_;
}

const SearchDirectory* LineLoop::directoryAt(int slot) const {
    return slot >= 0 ? &directories_[static_cast<std::size_t>(slot)].directory : nullptr;
}

int LineLoop::openDirectory(const std::string& prefix) {
    for (std::size_t tried = 0; tried < directories_.size(); ++tried) {
        std::size_t slot = (nextDirectory_ + tried) % directories_.size();
        OpenDirectory& open = directories_[slot];
        if (open.users != 0) continue;
        nextDirectory_ = slot + 1;
        open.directory = platform_.openSearchDirectory(prefix);
        return open.directory.open() ? static_cast<int>(slot) : -1;
    }
    return -1;
}

void LineLoop::checkFileEntry(Item& item) {
    PendingLookup& lookup = item.lookup;
    pool_.await(lookup);
    if (item.directory >= 0) --directories_[static_cast<std::size_t>(item.directory)].users;
    const LookupResult& result = lookup.result;
    writeConsole(LookingFor);
    writeConsole(lookup.fullPath);
    writeConsole(LookingForEnd);
    writeConsole(result.found() ? ConsoleFound : ConsoleNotFound);
    if (dryRun_ && !result.found()) explainNotFound(platform_, console_, lookup.fullPath);

    EntryOutcome outcome = decideEntry(item.entry, item.classified.shape, result.found(), result.size(), days_);
    text_.clear();
    appendEntryLine(text_, item.entry.name, outcome.counter, outcome.withSize, outcome.recordedSize);
    newList_.writeLine(text_);
    text_.clear();
    appendReportLine(text_, item.expanded, outcome);
    report_.write(text_);
    if (!outcome.found) someFileMissing_ = true;
    // The search is closed once its entry has been handled.
    lookup.result = LookupResult();
}

// Straight into the console's buffer: the progress texts are the bulk of
// the console output, and the stream's sentry would cost more than the
// copy. Flushing stays with the stream's other writers.
void LineLoop::writeConsole(std::string_view text) {
    if (std::streambuf* buffer = console_.rdbuf()) {
        buffer->sputn(text.data(), static_cast<std::streamsize>(text.size()));
    }
}

}  // namespace fenmar
