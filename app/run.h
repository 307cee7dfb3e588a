// One run of the program, from the command line to the exit code.
#ifndef FENMAR_APP_RUN_H
#define FENMAR_APP_RUN_H

#include <cstddef>
#include <ostream>
#include <string>

#include "app/exit_code.h"
#include "app/line_loop.h"
#include "app/outputs.h"
#include "platform/platform.h"

namespace fenmar {

// The names of the run's files, all in the working directory.
constexpr const char* WatchListName = "fenmar.cfg";
constexpr const char* NewListName = "fenmar.tmp";
constexpr const char* NewReportName = "fmreport.tmp";
constexpr const char* ReportName = "fmreport.txt";
constexpr const char* NewJsonReportName = "fmreport.jsonl.tmp";
constexpr const char* JsonReportName = "fmreport.jsonl";

// The run's reports: each is written through its temporary name, made
// right after the new list and those before it, and renamed after the
// list, in this order; one that is not renamed leaves the later ones as
// they were too.
struct ReportFile {
    const char* temporary;
    const char* name;
    Stream stream;
};
constexpr ReportFile ReportFiles[] = {
    {NewReportName, ReportName, Stream::Report},
    {NewJsonReportName, JsonReportName, Stream::JsonReport},
};
constexpr std::size_t ReportCount = sizeof ReportFiles / sizeof ReportFiles[0];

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
