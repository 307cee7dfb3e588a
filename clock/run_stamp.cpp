#include "clock/run_stamp.h"

namespace fenmar {

RunStamp stampFromTicks(std::uint64_t ticks) {
    RunStamp stamp;
    stamp.low = static_cast<std::uint32_t>(ticks & 0xFFFFFFFFu);
    stamp.high = static_cast<std::uint32_t>(ticks >> 32);
    return stamp;
}

std::optional<RunStamp> takeRunStamp(Platform& platform) {
    std::optional<std::uint64_t> ticks = platform.systemTimeTicks();
    if (!ticks) return std::nullopt;
    return stampFromTicks(*ticks);
}

}  // namespace fenmar
