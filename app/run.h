// One run of the program, from the command line to the exit code.
#ifndef FENMAR_APP_RUN_H
#define FENMAR_APP_RUN_H

#include <ostream>
#include <string>

#include "app/exit_code.h"
#include "app/line_loop.h"
#include "platform/platform.h"

namespace fenmar {

// The names of the run's files, all in the working directory.
constexpr const char* WatchListName = "fenmar.cfg";
constexpr const char* NewListName = "fenmar.tmp";
constexpr const char* NewReportName = "fmreport.tmp";
constexpr const char* ReportName = "fmreport.txt";

// Runs the program with its command line; every console text goes to
// `console`. Nothing but `platform` touches the system. `lookahead` is
// for tests: whatever it is, the outputs are the same. Where `reasonLine`
// is given, it receives the line that says why a run ended with 2 to 6
// (empty for 0 and 1), for standard error once the console is flushed.
// `encodings`, when not null, tells how each argument is read as a name
// (the platform's readProgramArguments); null reads them all in the code
// page.
ExitCode runFenmar(int argc, const char* const* argv, Platform& platform, std::ostream& console,
                   Lookahead lookahead = DefaultLookahead, std::string* reasonLine = nullptr,
                   const NameEncoding* encodings = nullptr);

}  // namespace fenmar

#endif
