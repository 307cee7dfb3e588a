// The dry run: a run up to the lookups that touches no file.
#ifndef FENMAR_APP_DRY_RUN_H
#define FENMAR_APP_DRY_RUN_H

#include <ostream>
#include <string>

#include "app/exit_code.h"
#include "app/lookahead.h"
#include "platform/platform.h"

namespace fenmar {

// Reads the watch list and looks every entry up under `base` as a run
// does, with the same console lines, but writes, creates, renames and
// deletes nothing. It adds the diagnosis lines of check/lookup_diagnosis.h
// (the base directory, each PATH= directory, the reason after each NOT
// FOUND) and, after the console lines, prints the report that the run
// would write, with the console's line breaks. The stored stamp is read,
// so the report shows the counters that the run would write.
//
// Ends with 0 or 1 as a run, 4 when the list cannot be opened, 5 when it
// cannot be read to its end (a read error, or memory running out); then no
// report is printed.
ExitCode runDryRun(Platform& platform, std::ostream& console, const std::string& base,
                   Lookahead lookahead = DefaultLookahead);

}  // namespace fenmar

#endif
