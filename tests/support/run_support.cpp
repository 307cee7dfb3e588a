#include "tests/support/run_support.h"

#include <ostream>
#include <sstream>

#include "app/run.h"
#include "clock/run_stamp.h"
#include "tests/support/flush_recorder.h"
#include "watchlist/stamp_line.h"

namespace fenmar::testing {

RunOutcome runOnFake(FakePlatform& platform, std::vector<const char*> arguments, const char* program) {
    arguments.insert(arguments.begin(), program);
    FlushRecorder recorder;
    std::ostream console(&recorder);
    ExitCode code = runFenmar(static_cast<int>(arguments.size()), arguments.data(), platform, console);
    return {code, recorder.str(), recorder.flushes};
}

std::string screenText(HelpScreen screen) {
    std::ostringstream out;
    printScreen(screen, out);
    return out.str();
}

std::string bannerText() { return screenText(HelpScreen::BannerOnly); }

std::string stampText(std::uint64_t ticks) {
    std::string text;
    appendStampText(text, stampFromTicks(ticks));
    return text;
}

}  // namespace fenmar::testing
