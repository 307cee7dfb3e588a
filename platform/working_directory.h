// The platform's working directory: the files of a run and what keeps
// them safe.
//
// Contract: the list is opened for reading, the run's own files are
// created afresh and exclusively (never through a link), locks give one
// run at a time the directory, and renames are made durable; each call
// answers whether it worked, and lastFailure says why not. Only the
// loop's thread calls these, one at a time.
#ifndef FENMAR_PLATFORM_WORKING_DIRECTORY_H
#define FENMAR_PLATFORM_WORKING_DIRECTORY_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/seam_types.h"

namespace fenmar {

class WorkingDirectory {
public:
    virtual ~WorkingDirectory() = default;

    // Files of the working directory. Both answer null on failure. Neither
    // denies other processes reading or writing the file; a file opened for
    // writing cannot be deleted or renamed by another process while it is
    // open (Windows: it is not shared for deletion).
    // Reading takes a regular file (or a link to one), and never waits: a
    // directory, a FIFO or a device does not open.
    virtual std::unique_ptr<InputFile> openForReading(const char* name) = 0;

    // Writing first removes whatever stands at `name` (a stale file, a hard
    // or symbolic link, a FIFO) and then creates a new, empty file there,
    // exclusively: nothing is ever written through a link or into a file
    // that another name shares. Null when the name cannot be removed (a
    // directory stands there) or is taken again before it is created.
    virtual std::unique_ptr<OutputFile> openForWriting(const char* name) = 0;

    // Takes the lock that gives one run at a time the working directory,
    // on the directory itself; once taken it is held until the process
    // ends. Unavailable where the directory cannot be opened for it (the
    // run's user may write and search it but not read it); every run also
    // locks its list and new list (InputFile::lockForRun), so that runs
    // with and without the right to read the directory meet.
    virtual DirectoryLock lockWorkingDirectory() = 0;

    // Which file `name` stands for now, a link followed; false when none.
    virtual bool identify(const char* name, FileIdentity& identity) = 0;

    // Renames `from` over `to`, replacing `to` when it exists; on answering
    // true the rename is on the disk where the system can promise that
    // (Windows), otherwise once syncRenames has answered true.
    virtual bool renameReplacing(const char* from, const char* to) = 0;

    // The working directory's full name as the system gives it; empty when
    // it cannot tell (a directory that was removed, say).
    virtual std::string workingDirectoryName() = 0;

    // Why the last call of this thread that answered failure (a call of a
    // file of the run included) failed, in the system's words (POSIX:
    // strerror; Windows: FormatMessageA, without its line break), or what
    // stood there instead ("not a regular file"); empty when the system
    // gave no reason.
    virtual std::string lastFailure() = 0;

    // From now on the console gets its bytes as written, each line ending
    // in LF (Windows otherwise writes standard output in text mode, LF as
    // CR LF): for output that is JSON Lines. Nothing where that is so.
    virtual void consoleBytesAsWritten() {}

    // Deletes a file; the result is not examined by the caller.
    virtual void deleteFile(const char* name) = 0;

    // Makes the renames in the working directory durable. `renamed` names
    // a file that a rename put there, for a system that reaches the file
    // system through one of its files when the directory itself cannot be
    // opened. False when a sync reports failure: the renames may then be
    // lost on a crash.
    virtual bool syncRenames(const char* renamed) = 0;
};

}  // namespace fenmar

#endif
