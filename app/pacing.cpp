#include "app/pacing.h"

#include <algorithm>

namespace fenmar {

void Pacing::measured(std::size_t entries, std::chrono::nanoseconds time) {
    if (entries == 0) return;
    double sample = static_cast<double>(time.count()) / static_cast<double>(entries);
    // A running average over the last few chunks: one chunk whose worker
    // lost its processor for a while moves it little.
    perLookup_ = known() ? perLookup_ + (sample - perLookup_) / 8 : sample;
}

std::size_t Pacing::chunkLines() const {
    if (!known()) return FirstChunkLines;
    if (perLookup_ <= 0) return MostChunkLines;
    double lines = static_cast<double>(ChunkWait.count()) / perLookup_;
    return static_cast<std::size_t>(std::clamp(lines, 1.0, static_cast<double>(MostChunkLines)));
}

unsigned Pacing::workersFor(unsigned processors) const {
    if (slow()) return MostWorkers;
    return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, MostWorkers);
}

}  // namespace fenmar
