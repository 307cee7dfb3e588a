#include "app/pacing.h"

#include <algorithm>

namespace fenmar {

void Pacing::measured(std::size_t entries, std::chrono::nanoseconds time) {
    if (entries == 0) return;
    double perLookup = static_cast<double>(time.count()) / static_cast<double>(entries);
    bool waited = perLookup > static_cast<double>(SlowLookup.count());
    // The share of slow chunks: over all of them while they are few, then
    // a running average over about the last eight.
    if (measured_ < Judged) {
        ++measured_;
        slowShare_ += ((waited ? 1.0 : 0.0) - slowShare_) / measured_;
    } else {
        slowShare_ += ((waited ? 1.0 : 0.0) - slowShare_) / Judged;
    }
    if (waited) slowPerLookup_ = slowPerLookup_ < 0 ? perLookup : slowPerLookup_ + (perLookup - slowPerLookup_) / 8;
}

std::size_t Pacing::chunkLines() const {
    if (measured_ < Judged) return FirstChunkLines;
    if (!slow()) return MostChunkLines;
    double lines = static_cast<double>(ChunkWait.count()) / slowPerLookup_;
    return static_cast<std::size_t>(std::clamp(lines, 1.0, static_cast<double>(MostChunkLines)));
}

std::size_t Pacing::linesAhead(unsigned workers) const {
    // While storage is slow, a lookup that happens to take long holds up
    // the copying out; a deep queue behind it keeps the workers busy.
    if (slow()) return MostLinesAhead;
    return std::min(MostLinesAhead, chunkLines() * (2 * static_cast<std::size_t>(workers) + 2));
}

unsigned Pacing::workersFor(unsigned processors) const {
    if (slow()) return MostWorkers;
    return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, MostWorkers);
}

}  // namespace fenmar
