// The dry run: a run that writes, creates, renames and deletes no file of
// the working directory, and takes no lock, not even for an instant.
//
// It is the run's engine with other things around it, not a mode inside
// it. The line loop (app/line_loop.h), with the same workers, gets a new
// list that stores nothing, a report that goes to a scratch file of the
// system's (one that vanishes by itself; from the moment that fails,
// memory, up to a limit, beyond which the printed report is cut short
// with a note of where and why), and the dry run's commentary (app/commentary.h), which adds its own
// lines to the console: whether the base directory and each PATH=
// directory can be searched, after each NOT FOUND why, and a finding that
// names by number every line of the list that will not do what it seems
// to say. The reasons come from what the lookups themselves saw and one
// probe of each directory, kept for the directories met last, so a dry
// run costs at most one more look at a directory than a run, not one per
// entry. After the console lines it prints the report that the run would
// write, with the console's line breaks; the stored stamp is read, so the
// report shows the counters that the run would write.
//
// Its last line is the verdict: what the lines came to (app/line_counts.h)
// and the exit code that a run started now would end with, and why. The
// dry run asks the system what would stop a run, in the order a run meets
// it (another run holding the directory; the rights to create and rename
// files there; what stands at each name of the run), without changing
// anything.
//
// With "--json" the console gets JSON Lines only (no banner either).
//
// The dry run itself ends with 0 or 1 as a run, 4 when the list cannot be
// opened, 5 when it cannot be read to its end (a read error, memory
// running out, or a list changed while it was read); then no report is
// printed. A report cut short changes neither. A monitoring check runs it as a user who may not write the
// working directory, so what a run would end with is only in the verdict.
#ifndef FENMAR_APP_DRY_RUN_H
#define FENMAR_APP_DRY_RUN_H

#include <ostream>
#include <string>

#include "app/exit_code.h"
#include "app/failure_note.h"
#include "app/line_loop.h"
#include "platform/platform.h"
#include "watchlist/base_directory.h"

namespace fenmar {

// `base` is the base directory, with how its bytes are read; `failure`
// says why a dry run ended with 4 or 5. `json`: "--dry-run --json", only
// JSON Lines on the console: the lines of the JSON report that the run
// would write (check/json_report.h), each finding right after the line it
// names, and the verdict last.
ExitCode runDryRun(Platform& platform, std::ostream& console, const DirectoryPrefix& base,
                   FailureNote& failure, bool json = false, Lookahead lookahead = DefaultLookahead);

}  // namespace fenmar

#endif
