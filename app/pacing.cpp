#include "app/pacing.h"

#include <algorithm>

namespace fenmar {

Pacing::Verdict Pacing::verdict(const Timing& timing) {
    std::chrono::nanoseconds limit = SlowLookup * static_cast<long long>(timing.entries);
    if (!timing.probed || !timing.used.known) return timing.time > limit ? Verdict::Waited : Verdict::Fast;
    const ThreadUsage& used = timing.used;
    // Off the processor, beyond waiting for other threads, after giving it
    // up other than to them: waiting for storage. A thread that gave its
    // processor up only to the other threads was not, however long the
    // lookups took: it was kept off its processor.
    std::chrono::nanoseconds away = timing.time - used.processor - used.heldUpTime;
    if (used.waits > used.heldUps && away > limit) return Verdict::Waited;
    // Waiting for another thread (one opening the directory, or holding a
    // lock while it lost its processor) tells nothing of the storage.
    return used.heldUpTime > limit ? Verdict::HeldUp : Verdict::Fast;
}

void Pacing::measured(const Timing& timing) {
    if (timing.entries == 0) return;
    Verdict found = verdict(timing);
    if (found == Verdict::HeldUp) {
        // Not counted, unless so many are held up that the judgement
        // would wait for ever.
        if (++heldUp_ <= MostHeldUp) return;
        found = Verdict::Fast;
    }
    bool waited = found == Verdict::Waited;
    // The share of chunks that waited: over all of them while they are
    // few, then a running average over about the last Judged.
    if (measured_ < Judged) {
        ++measured_;
        slowShare_ += ((waited ? 1.0 : 0.0) - slowShare_) / measured_;
    } else {
        slowShare_ += ((waited ? 1.0 : 0.0) - slowShare_) / Judged;
    }
    if (waited) {
        double perLookup = static_cast<double>(timing.time.count()) / static_cast<double>(timing.entries);
        slowPerLookup_ = slowPerLookup_ < 0 ? perLookup : slowPerLookup_ + (perLookup - slowPerLookup_) / 8;
    }
    if (slow_) return;
    if (!judged_ && timing.probed && timing.plain) {
        ++probed_;
        if (waited) ++probedWaited_;
        if (probedWaited_ >= SlowToJudge && 4 * probedWaited_ >= 3 * probed_) slow_ = true;
    }
    if (measured_ >= Judged && slowShare_ > 0.75) slow_ = true;
    if (probed_ >= Judged || measured_ >= Judged) judged_ = true;
}

std::size_t Pacing::chunkLines() const {
    if (judging()) return FirstChunkLines;
    if (!slow_) return MostChunkLines;
    double lines = static_cast<double>(ChunkWait.count()) / slowPerLookup_;
    return static_cast<std::size_t>(std::clamp(lines, 1.0, static_cast<double>(MostChunkLines)));
}

std::size_t Pacing::linesAhead(unsigned workers) const {
    // While storage is slow, a lookup that happens to take long holds up
    // the copying out; a deep queue behind it keeps the workers busy.
    if (slow_) return MostLinesAhead;
    return std::min(MostLinesAhead, chunkLines() * (2 * static_cast<std::size_t>(workers) + 2));
}

std::size_t Pacing::chunksAhead(unsigned workers) const {
    // While judging, chunks of about a lookup each: as many of them as
    // the lines would allow would be many chunks made, and kept for the
    // rest of the run.
    if (judging()) return 2 * static_cast<std::size_t>(workers) + 2;
    return MostChunksAhead;
}

unsigned Pacing::workersFor(unsigned processors) const {
    if (slow_) return MostWorkers;
    return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, MostWorkers);
}

}  // namespace fenmar
