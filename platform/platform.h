// The one narrow interface between Fenmar's core and the operating system.
//
// Everything a run needs from the system goes through `Platform`, which is
// its four roles, each an interface of its own with its contract at its
// top: the file search for watched files (platform/file_search.h), the
// working directory's files, locks, renames and syncs
// (platform/working_directory.h), the dry run's questions
// (platform/dry_run_inspection.h), and the clocks (platform/clocks.h);
// what they speak of is in platform/seam_types.h. The real implementations
// live in posix_platform.cpp and win32_platform.cpp; tests use
// FakePlatform.
//
// Names and paths are the list's and the command line's own bytes. Where
// the system keeps names as characters (Windows), each name or path of a
// watched file comes with how its bytes are read (`NameEncoding`, and for a
// path joined from a directory prefix and a name, `PathEncoding`); the
// core decides that from the line or argument each part came from
// (platform/utf8.h), and POSIX, whose names are bytes, ignores it.
#ifndef FENMAR_PLATFORM_PLATFORM_H
#define FENMAR_PLATFORM_PLATFORM_H

#include <memory>
#include <string>
#include <vector>

#include "platform/clocks.h"
#include "platform/dry_run_inspection.h"
#include "platform/file_search.h"
#include "platform/seam_types.h"
#include "platform/working_directory.h"

namespace fenmar {

// The system, in its four roles.
class Platform : public FileSearch, public WorkingDirectory, public DryRunInspection, public Clocks {
public:
    ~Platform() override = default;
};

// Readies the process for a run, before any file is opened: standard
// input, output and error that are closed are opened on the null device
// (so that no file of the run can become the console), and a console
// write to a closed pipe fails instead of ending the process. False when
// that cannot be done.
bool prepareProcess();

// The program's arguments as a run takes them, argument zero first, and how
// each is read as a name. POSIX: `argv` as it is. Windows: the wide command
// line split as the C runtime splits it (platform/utf8.h), each argument in
// the ANSI code page when it converts to it without loss (no best-fit
// character, no default character), otherwise in UTF-8, so that a folder
// outside the code page is found and never arrives with a '?' in it.
struct ProgramArguments {
    std::vector<std::string> texts;
    std::vector<NameEncoding> encodings;
};
ProgramArguments readProgramArguments(int argc, char** argv);

// The platform of the machine the program runs on.
std::unique_ptr<Platform> makeSystemPlatform();

}  // namespace fenmar

#endif

