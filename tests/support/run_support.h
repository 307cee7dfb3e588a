// What several test programs need around a run on the fake platform: one
// run with its console and flushes, the screens as printScreen prints
// them, and the stamp text of a tick count.
#ifndef FENMAR_TESTS_SUPPORT_RUN_SUPPORT_H
#define FENMAR_TESTS_SUPPORT_RUN_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "app/exit_code.h"
#include "app/line_loop.h"
#include "app/switches.h"
#include "tests/support/fake_platform.h"

namespace fenmar::testing {

struct RunOutcome {
    ExitCode code;
    std::string console;
    std::vector<std::string> flushes;  // the console as it stood at each flush
};

// Runs the program, as "/opt/fenmar/fenmar", on `platform` with
// `arguments`.
RunOutcome runOnFake(FakePlatform& platform, std::vector<const char*> arguments,
                     Lookahead lookahead = DefaultLookahead);

// The banner and `screen`, as printScreen prints them.
std::string screenText(HelpScreen screen);
std::string bannerText();

// The stamp line's text for `ticks`.
std::string stampText(std::uint64_t ticks);

// Report lines as the report makes them, for tests that are not about the
// report's layout: its header, a found file, a missing one (a negative
// counter is "at least"), a new entry missed. Each ends in "\n".
std::string reportHeader(const std::string& date, const std::string& time);
std::string foundLine(const std::string& name, std::uint64_t size, std::int64_t change);
std::string missingLine(const std::string& name, std::int32_t counter);
std::string newEntryMissingLine(const std::string& name);

// `text` as a file of the run holds it: every "\n" as CR LF.
std::string asFileText(const std::string& text);

}  // namespace fenmar::testing

#endif
