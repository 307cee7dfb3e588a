#include "app/chunk_travel.h"

#include <chrono>
#include <exception>
#include <utility>

#include "platform/wildcard.h"

namespace fenmar {

ChunkTravel::ChunkTravel(const ChunkContext& context, const Sinks& sinks, Commentary* commentary,
                         Lookahead lookahead)
    : context_(context),
      sinks_(sinks),
      commentary_(commentary),
      lookahead_(lookahead),
      serial_(lookahead == Lookahead::Serial) {}

ChunkTravel::~ChunkTravel() {
    if (pool_) pool_->stop();
}

void ChunkTravel::add(std::string_view line, const ListLine& classified, bool fresh, const DirectoryPrefix& prefix,
                      std::uint64_t stretch, const Rules& rules, std::size_t number) {
    if (filling_.chunk != nullptr && (fresh || filling_.chunk->lines() >= filling_.lines || filling_.measured ||
                                filling_.chunk->bytes() + line.size() > Pacing::MostChunkBytes)) {
        endChunk();
    }
    for (int attempt = 0;; ++attempt) {
        try {
            if (filling_.chunk == nullptr) {
                if (free_.empty()) {
                    chunks_.push_back(std::make_unique<Chunk>());
                    free_.push_back(chunks_.back().get());
                }
                filling_.chunk = free_.back();
                free_.pop_back();
                filling_.chunk->begin(prefix, stretch, rules, number);
                // Serially, small chunks would gain nothing.
                filling_.lines = serial_ ? Pacing::MostChunkLines : pacing_.chunkLines();
                filling_.chunk->probe = !serial_;
                filling_.measured = false;
            }
            filling_.chunk->add(line, classified);
            // While the storage is judged, a chunk ends after a lookup that
            // measures it: a file entry that may not be a wildcard.
            filling_.measured =
                !serial_ && pacing_.judging() && classified.kind == LineKind::FileEntry && !hasWildcard(line);
            break;
        } catch (...) {
            // Memory that running ahead holds is given back first; only a
            // serial run's own shortage stands.
            if (serial_ || attempt > 0) throw;
            goSerial();
            if (filling_.chunk != nullptr) {
                Chunk* partial = filling_.chunk;
                filling_.chunk = nullptr;
                copyOutAll();
                filling_.chunk = partial;
            } else {
                copyOutAll();
            }
        }
    }
    if (!afterSlot_) return;
    ++linesAfterSlot_;
    if (!workersTried_ && !serial_ &&
        (lookahead_ == Lookahead::Always || linesAfterSlot_ >= Pacing::SerialLines)) {
        startWorkers();
    }
}

void ChunkTravel::endChunk() {
    if (filling_.chunk == nullptr) return;
    Chunk* chunk = filling_.chunk;
    filling_.chunk = nullptr;
    if (ring_.count == ring_.slots.size()) {
        // A ring twice as large; memory running out leaves the chunk to be
        // run at once instead.
        try {
            std::vector<InFlight> larger(ring_.slots.empty() ? Pacing::FirstRingSlots : 2 * ring_.slots.size());
            for (std::size_t i = 0; i < ring_.count; ++i) larger[i] = ring_.at(i);
            ring_.slots = std::move(larger);
            ring_.oldest = 0;
        } catch (...) {
            if (serial_) throw;
            goSerial();
            copyOutAll();
            if (ring_.slots.empty()) throw;
        }
    }
    InFlight& added = ring_.at(ring_.count);
    added.chunk = chunk;
    added.queued = false;
    ++ring_.count;
    ring_.lines += chunk->lines();
    ring_.bytes += chunk->bytes();
    chunk->asked = std::chrono::steady_clock::now();
    if (pool_ && pool_->workers() > 0) {
        try {
            pool_->submit(*chunk, pacing_.groupLines(), pacing_.eager());
            added.queued = true;
        } catch (...) {
            goSerial();
        }
    }
    while (ring_.count > 0 && overBounds()) copyOutOldest();
}

bool ChunkTravel::overBounds() const {
    // Serially each chunk is copied out as soon as it is filled; before the
    // workers are started the first lines wait for them.
    if (serial_) return true;
    if (!pool_ || pool_->workers() == 0) return workersTried_ || ring_.lines > Pacing::SerialLines;
    return ring_.count > pacing_.chunksAhead(pool_->workers()) || ring_.lines > pacing_.linesAhead(pool_->workers()) ||
           ring_.bytes > Pacing::MostBytesAhead;
}

void ChunkTravel::copyOutOldest() {
    InFlight taken = ring_.at(0);
    ring_.oldest = (ring_.oldest + 1) % ring_.slots.size();
    --ring_.count;
    Chunk& chunk = *taken.chunk;
    ring_.lines -= chunk.lines();
    ring_.bytes -= chunk.bytes();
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
    pacing_.measured(Pacing::Timing{chunk.entries(), chunk.lookupTime(), chunk.probe, chunk.plainLookups(),
                                    chunk.lookupUsage()});
    counts_ += chunk.counts();
    free_.push_back(&chunk);
    deliverChunk(chunk);
    // What went wrong at a line goes on from here, after what the lines
    // before it wrote.
    if (chunk.error()) {
        chunkFailed_ = true;
        std::rethrow_exception(chunk.error());
    }
    addWorkers();
}

void ChunkTravel::deliverChunk(const Chunk& chunk) {
    if (commentary_ == nullptr) {
        deliver(chunk.outputs(), sinks_);
        return;
    }
    Outputs::Mark from;
    const std::vector<Outputs::Mark>& ends = chunk.lineEnds();
    for (std::size_t i = 0; i < ends.size(); ++i) {
        deliver(chunk.outputs(), from, ends[i], sinks_);
        from = ends[i];
        commented_.clear();
        commentary_->lineHandled(chunk.handled(i), commented_, counts_);
        deliver(commented_, sinks_);
    }
}

void ChunkTravel::copyOutAll() {
    endChunk();
    while (ring_.count > 0) copyOutOldest();
}

void ChunkTravel::deliverOwn(const Outputs& own) {
    copyOutAll();
    deliver(own, sinks_);
}

void ChunkTravel::abandon() {
    goSerial();
    if (!chunkFailed_) copyOutAll();
}

void ChunkTravel::startWorkers() {
    workersTried_ = true;
    try {
        capacity_.processors = context_.platform.usableProcessors();
        capacity_.lookups = context_.platform.concurrentLookups();
        unsigned wanted = workersWanted();
        if (wanted == 0) {
            goSerial();
            return;
        }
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
    for (std::size_t i = 0; i < ring_.count; ++i) {
        InFlight& waiting = ring_.at(i);
        try {
            pool_->submit(*waiting.chunk, pacing_.groupLines(), pacing_.eager());
            waiting.queued = true;
        } catch (...) {
            goSerial();
            return;
        }
    }
}

void ChunkTravel::addWorkers() {
    // More workers while storage is slow, for as long as they start.
    if (!mayGrow_ || serial_ || lookahead_ == Lookahead::Always || !pool_ || pool_->workers() == 0) return;
    unsigned wanted = workersWanted();
    unsigned running = pool_->workers();
    if (wanted > running && pool_->start(wanted - running) < wanted) mayGrow_ = false;
}

unsigned ChunkTravel::workersWanted() const {
    unsigned wanted = lookahead_ == Lookahead::Always ? Pacing::ForcedWorkers : pacing_.workersFor(capacity_.processors);
    unsigned affordable = capacity_.lookups > 0 ? capacity_.lookups - 1 : 0;
    return wanted < affordable ? wanted : affordable;
}

void ChunkTravel::goSerial() {
    serial_ = true;
    if (pool_) pool_->stop();
    // Nothing that running ahead held stays open for the lookups after it.
    context_.platform.closeKeptDirectories();
}

}  // namespace fenmar
