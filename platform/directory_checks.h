// Checks that a prefix still names the directory kept open for it.
//
// A directory that the platform keeps open for a prefix (its descriptor
// reused for the lookups under it) stands for the directory that the
// prefix named when it was opened; once the directory has been replaced by
// a rename, the lookups through it answer for the old one. Whether the
// prefix still names it is told by a look at the prefix by its path: its
// identity (device and inode), compared with the kept directory's. A look
// that began after an answer was given tells whether that answer stands.
//
// One look serves every answer given before it began, by any thread, so a
// few looks per prefix and run are enough even where each takes long: the
// first to ask makes one; those who ask while it is being made wait for it
// and take it when it began after their answers, or else make the next one
// once it is done; those who ask later take its result as long as it began
// after their answers. Before a new look begins, the lookups still under
// way through the kept directory are given a little time to end (`settle`,
// up to a few times what the prefix's last look took), so that one look
// serves them too: on a share, where a look is a round trip per component,
// the misses of a directory that come in one after the other are then
// confirmed by a few looks, not one each. A fixed number of slots, the least recently used
// taken for a new prefix, keep their buffers, so that in the steady state
// a check allocates nothing. Nothing here depends on which thread opened
// the kept directory: a descriptor shared by several threads is checked
// the same way.
#ifndef FENMAR_PLATFORM_DIRECTORY_CHECKS_H
#define FENMAR_PLATFORM_DIRECTORY_CHECKS_H

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mutex.h"
#include "platform/platform.h"

namespace fenmar {

// Which directory `path` names now: true and its identity, or false when
// it names none that can be told.
using IdentifyDirectory = bool (*)(const char* path, FileIdentity& identity);
// Waits until the lookups through the kept directory of `opening` that are
// under way have ended, or `deadline`.
using SettleLookups = void (*)(std::uint64_t opening, std::chrono::steady_clock::time_point deadline);

class DirectoryChecks {
public:
    explicit DirectoryChecks(IdentifyDirectory identify, SettleLookups settle = nullptr)
        : identify_(identify), settle_(settle) {}
    DirectoryChecks(const DirectoryChecks&) = delete;
    DirectoryChecks& operator=(const DirectoryChecks&) = delete;

    // Whether `prefix` names the directory `kept` (of the kept opening
    // `opening`, 0 for none), by a look begun after `ended`.
    bool confirm(std::string_view prefix, const FileIdentity& kept, std::chrono::steady_clock::time_point ended,
                 std::uint64_t opening = 0) EXCLUDES(mutex_);
    // How many looks were made (for tests).
    std::uint64_t looks() EXCLUDES(mutex_);

    static constexpr int Slots = 16;
    // How long a look waits for the lookups under way, in looks' time, and
    // at most.
    static constexpr int SettleLooks = 16;
    static constexpr std::chrono::milliseconds MostSettle{100};

private:
    enum class State { Empty, Looking, Done };
    struct Slot {
        std::string prefix;
        State state = State::Empty;
        std::chrono::steady_clock::time_point begun;
        bool named = false;  // the prefix named a directory that could be told
        FileIdentity identity;
        std::uint64_t lastUse = 0;
        std::chrono::steady_clock::duration took{0};  // the last look
    };

    IdentifyDirectory identify_;
    SettleLookups settle_;
    Mutex mutex_;
    Condition lookDone_;
    Slot slots_[Slots] GUARDED_BY(mutex_);
    std::uint64_t uses_ GUARDED_BY(mutex_) = 0;
    std::uint64_t looks_ GUARDED_BY(mutex_) = 0;
};

}  // namespace fenmar

#endif
