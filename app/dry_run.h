// The dry run: a run that writes, creates, renames and deletes no file of
// the working directory.
//
// It is the run's engine with other things around it, not a mode inside
// it. The line loop (app/line_loop.h), with the same workers, gets a new
// list that stores nothing, a report that goes to a scratch file of the
// system's (one that vanishes by itself; memory where none can be made),
// and the dry run's commentary (app/commentary.h), which adds its own
// lines to the console: whether the base directory and each PATH=
// directory can be searched, and after each NOT FOUND why. The reasons
// come from what the lookups themselves saw and one probe of each
// directory, kept for the directories met last, so a dry run costs at most
// one more look at a directory than a run, not one per entry. After the
// console lines it prints the report that the run would write, with the
// console's line breaks; the stored stamp is read, so the report shows the
// counters that the run would write.
//
// Ends with 0 or 1 as a run, 4 when the list cannot be opened, 5 when it
// cannot be read to its end (a read error, memory running out, or a list
// changed while it was read); then no report is printed.
#ifndef FENMAR_APP_DRY_RUN_H
#define FENMAR_APP_DRY_RUN_H

#include <ostream>
#include <string>

#include "app/exit_code.h"
#include "app/line_loop.h"
#include "platform/platform.h"

namespace fenmar {

ExitCode runDryRun(Platform& platform, std::ostream& console, const std::string& base,
                   Lookahead lookahead = DefaultLookahead);

}  // namespace fenmar

#endif
