/*
 * Calls runFenmar in-process on a fake platform and builds comparison texts with the same
 * formatting functions the report uses, so tests need not spell out its layout. The text helpers
 * keep no state between calls. Their lines end in a bare "\n", and asFileText converts them for
 * comparison with file bytes.
 */
#include "tests/support/run_support.h"

#include <ostream>
#include <sstream>

#include "app/run.h"
#include "check/report_line.h"
#include "clock/run_stamp.h"
#include "tests/support/flush_recorder.h"
#include "watchlist/stamp_line.h"

namespace fenmar::testing {

RunOutcome runOnFake(FakePlatform& platform, std::vector<const char*> arguments, Lookahead lookahead) {
    // Goes in before size() and data() are read below, since the insert may move the vector's
    // storage.
    arguments.insert(arguments.begin(), "/opt/fenmar/fenmar");
    FlushRecorder recorder;
    std::ostream console(&recorder);
    ExitCode code = runFenmar(static_cast<int>(arguments.size()), arguments.data(), platform, console, lookahead);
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

std::string reportHeader(const std::string& date, const std::string& time) {
    std::string text;
    appendReportHeader(text, date, time);
    return text;
}

std::string foundLine(const std::string& name, std::uint64_t size, std::int64_t change) {
    std::string text;
    // Negating in unsigned arithmetic keeps the lowest int64 value from overflowing: -5 becomes
    // 2^64 - 5, and 0 minus that wraps to 5.
    auto magnitude = static_cast<std::uint64_t>(change);
    appendFoundLine(text, name, size, SizeChange{change < 0, change < 0 ? 0 - magnitude : magnitude});
    return text;
}

std::string missingLine(const std::string& name, std::int32_t counter) {
    std::string text;
    appendMissingLine(text, name, counter);
    return text;
}

std::string newEntryMissingLine(const std::string& name) {
    std::string text;
    appendNewEntryMissingLine(text, name);
    return text;
}

std::string asFileText(const std::string& text) {
    std::string file;
    for (char c : text) {
        // A "\r" already in the text is not recognised: "a\r\n" would become "a\r\r\n".
        if (c == '\n') file.push_back('\r');
        file.push_back(c);
    }
    return file;
}

}  // namespace fenmar::testing
