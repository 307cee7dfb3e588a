// The run's lock on Windows: a named mutex in the Global\ namespace, named
// from the working directory's final path.
//
// Runs of several accounts meet on one mutex, so it is created with a
// security descriptor that lets every authenticated account open it for
// waiting (SYNCHRONIZE), and each run asks for no more than that. A run of
// another account may still be refused the mutex (an older version's, made
// with the default descriptor that admits only its own account): the mutex
// exists, so a run holds it, and a refusal counts as held, for the run as
// for the dry run's look. What the system answered is turned into the
// platform's answer here, in plain functions, so that the decision is
// tested where no system enforces object security.
#ifndef FENMAR_PLATFORM_RUN_MUTEX_H
#define FENMAR_PLATFORM_RUN_MUTEX_H

#include "platform/platform.h"

namespace fenmar {

// The security descriptor of the run's mutex, in the system's descriptor
// language: SYNCHRONIZE (0x00100000) for authenticated accounts and for
// the system account.
constexpr const char* RunMutexSecurity = "D:(A;;0x00100000;;;AU)(A;;0x00100000;;;SY)";

// What creating or opening the mutex came to.
enum class MutexOpening {
    Opened,        // a handle (to a new mutex, or to the one that exists)
    NotFound,      // no mutex of that name exists (opening only)
    AccessDenied,    // the mutex exists, and this account may not open it
    OutOfResources,  // the system has no memory or handles for it now
    Failed,          // any other error
};

// What a wait on it without a pause came to.
enum class MutexWait {
    Signaled,   // this run owns it now
    Abandoned,  // a run that held it died; this run owns it now
    TimedOut,   // another run owns it
    Failed,
};

// The run's lock from creating the mutex and, with a handle, waiting on it.
inline DirectoryLock runLockFrom(MutexOpening opening, MutexWait wait) {
    switch (opening) {
        case MutexOpening::AccessDenied:
            return DirectoryLock::HeldElsewhere;
        case MutexOpening::OutOfResources:
            return DirectoryLock::OutOfResources;
        case MutexOpening::Opened:
            break;
        default:
            return DirectoryLock::Unavailable;
    }
    switch (wait) {
        case MutexWait::Signaled:
        case MutexWait::Abandoned:
            return DirectoryLock::Taken;
        case MutexWait::TimedOut:
            return DirectoryLock::HeldElsewhere;
        default:
            return DirectoryLock::Unavailable;
    }
}

// The dry run's look: the mutex exists while a run holds it; opening it
// takes no ownership.
inline RunLockState runLockSeen(MutexOpening opening) {
    switch (opening) {
        case MutexOpening::Opened:
        case MutexOpening::AccessDenied:
            return RunLockState::HeldElsewhere;
        case MutexOpening::NotFound:
            return RunLockState::Free;
        default:
            return RunLockState::Unknown;
    }
}

}  // namespace fenmar

#endif
