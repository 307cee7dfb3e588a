// The platform's answers for the dry run: what would stop a run, asked
// without changing anything.
//
// Contract: no call takes a lock, creates, renames or deletes a file of
// the working directory, not even for an instant; the only file it makes
// is a scratch file in the system's place for them, which vanishes by
// itself. Only the loop's thread calls these, one at a time.
#ifndef FENMAR_PLATFORM_DRY_RUN_INSPECTION_H
#define FENMAR_PLATFORM_DRY_RUN_INSPECTION_H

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

class DryRunInspection {
public:
    virtual ~DryRunInspection() = default;

    // The dry run's questions, answered without changing anything and
    // without taking any lock. Whether a run could put its own file at
    // `name` in the working directory the way `how` says.
    virtual PlacementCheck checkPlacement(const char* name, Placement how) = 0;

    // Whether another run holds the working directory now: a run's lock
    // on the directory itself or on the list `listName`, whichever kind it
    // holds, looked for both whatever this process's own rights (a run
    // that may not read the directory locks only the list).
    virtual RunLockState peekRunLock(const char* listName) = 0;

    // The longest name of one file or directory that the system takes,
    // and the length of `name` as counted against it, which is never more
    // than its bytes (POSIX: NAME_MAX, in bytes; Windows: 255 characters).
    virtual std::size_t longestName() const = 0;

    virtual std::size_t nameLength(std::string_view name, NameEncoding encoding = NameEncoding::CodePage) const = 0;

    // A new scratch file; null when none can be made. Its failures, and
    // this one, are told by lastFailure like any other.
    virtual std::unique_ptr<ScratchFile> openScratchFile() = 0;

    // Where scratch files are made, as the system names that place (POSIX:
    // $TMPDIR, or /tmp; Windows: the temporary directory, without its
    // final separator).
    virtual std::string scratchDirectory() = 0;

    // Whether `directory` (ending in the separator) exists and can be
    // searched; None when it can. Only the dry run asks.
    virtual LookupDiagnosis probeDirectory(const std::string& directory, PathEncoding encoding = PathEncoding{}) = 0;
};

}  // namespace fenmar

#endif
