// The process result of a run.
#ifndef FENMAR_APP_EXIT_CODE_H
#define FENMAR_APP_EXIT_CODE_H

namespace fenmar {

enum class ExitCode {
    NoFilesMissing = 0,       // every file entry found; also after a screen
    FilesMissing = 1,         // at least one file entry not found
    PathLengthInvalid = 2,    // the directory argument was too long or too short, or the command line a usage error
    TempFilesNotCreated = 3,  // "fenmar.tmp" could not be created
    ConfigNotFound = 4,       // "fenmar.cfg" could not be opened
    ConfigNotUpdated = 5,     // the new list could not be read, written or moved into place
    ReportNotUpdated = 6,     // the new report could not be written or moved into place
};

}  // namespace fenmar

#endif
