#include "clock/run_stamp.h"

#include "text/decimal.h"

namespace fenmar {

RunStamp stampFromTicks(std::uint64_t ticks) {
    RunStamp stamp;
    stamp.low = static_cast<std::uint32_t>(ticks & 0xFFFFFFFFu);
    stamp.high = static_cast<std::uint32_t>(ticks >> 32);
    return stamp;
}

bool takeRunStamp(Platform& platform, RunStamp* stamp) {
    std::uint64_t ticks = 0;
    if (!platform.systemTimeTicks(&ticks)) return false;
    *stamp = stampFromTicks(ticks);
    return true;
}

void appendStampText(std::string& out, RunStamp stamp) {
    appendUnsigned(out, stamp.low);
    out.push_back(':');
    appendUnsigned(out, stamp.high);
}

}  // namespace fenmar
