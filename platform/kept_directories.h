// Directories kept open for the prefixes of lookups, one descriptor per
// prefix shared by every thread that looks up under it.
//
// A lookup under a prefix is made relative to the prefix's directory, so
// that the path up to it is walked once per opening, not once per name (on
// a share, each component of the walk is a round trip). Every thread takes
// the one opening of the prefix (acquire) and hands it back when its batch
// is done (release). The opening is made outside the lock: those who ask
// for a prefix while it is being opened wait for it, others go on; one that
// cannot be opened (descriptors or memory used up: EMFILE, ENFILE, ENOMEM)
// leaves the lookups to the joined paths, which answer the same.
//
// How many are kept: a slot per thread that has looked up since the kept
// directories were last closed, and never more than Slots. A thread holds
// at most one at a time, so while no more than Slots threads look up, a
// thread always finds one to open into: a free slot, or the least recently
// used that nobody holds (closed for it); otherwise it looks up by the
// joined paths. A
// serial run thus keeps one, as many as it needs; workers keep at most the
// prefixes they have lately looked in, those of the lines in flight. All
// are closed by closeAll, when the run goes serial.
//
// An opening serves up to KeptUses lookups, and until a look at its prefix
// has found another directory there (retire), so that a directory replaced
// while the run goes on is soon opened afresh. Each opening has a number
// never given twice; while it is open no other directory can take its
// identity, so a look at the prefix that finds that identity while it is
// still open confirms the answers given through it before the look began
// (stillOpen). An opening that gave answers that may have to be confirmed
// is looked at once more just before it is closed, once nobody holds it
// and nobody can take it again, so after every answer through it; that
// look is kept (confirmedAtClose) for the answers still waiting for a
// confirmation, and is waited for while it is being made.
#ifndef FENMAR_PLATFORM_KEPT_DIRECTORIES_H
#define FENMAR_PLATFORM_KEPT_DIRECTORIES_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/directory_checks.h"
#include "platform/mutex.h"
#include "platform/platform.h"

namespace fenmar {

class KeptDirectories {
public:
    // Opens `path` for lookups relative to it: the descriptor, the
    // directory's identity and `local` (answers of the mount's cached
    // attributes are as fresh as a stat's), or -1.
    using OpenDirectory = int (*)(const char* path, FileIdentity& identity, bool& local);
    using CloseDirectory = void (*)(int fd);

    KeptDirectories(OpenDirectory open, CloseDirectory close, IdentifyDirectory identify);
    KeptDirectories(const KeptDirectories&) = delete;
    KeptDirectories& operator=(const KeptDirectories&) = delete;
    ~KeptDirectories();

    // One thread's hold on the opening of a prefix; fd -1 where there is
    // none (the lookups go by the joined paths).
    struct Use {
        int fd = -1;
        KeptDirectory kept;
        bool local = false;
        int slot = -1;
    };
    // The prefix's directory for `count` lookups.
    Use acquire(std::string_view prefix, std::size_t count) EXCLUDES(mutex_);
    // Done with it; `answered`: it gave an answer that may have to be
    // confirmed.
    void release(const Use& use, bool answered) EXCLUDES(mutex_);

    // Waits until no lookup holds the opening, or `deadline`.
    void settle(std::uint64_t opening, std::chrono::steady_clock::time_point deadline) EXCLUDES(mutex_);
    // Whether the opening is still open.
    bool stillOpen(std::uint64_t opening) EXCLUDES(mutex_);
    // Its prefix names another directory now: the next lookups open it
    // afresh.
    void retire(std::uint64_t opening) EXCLUDES(mutex_);
    // Whether the look made at the prefix of `opening` just before it was
    // closed found its directory. It began once the opening could be held
    // no more and nobody held it, so after every answer through it: it
    // serves them all. A look still under way is waited for.
    bool confirmedAtClose(std::uint64_t opening) EXCLUDES(mutex_);
    // Closes every kept directory; called while no lookup runs.
    void closeAll() EXCLUDES(mutex_);

    // How many openings were made, and how many are open (for tests).
    std::uint64_t openings() EXCLUDES(mutex_);
    int openNow() EXCLUDES(mutex_);

    static constexpr int Slots = 64;
    static constexpr std::size_t KeptUses = 256;

private:
    enum class State { Empty, Opening, Open, Retired };
    struct Slot {
        std::string prefix;
        State state = State::Empty;
        int fd = -1;
        KeptDirectory kept;
        bool local = false;
        std::size_t uses = 0;
        int users = 0;
        bool answered = false;
        std::uint64_t lastUse = 0;
    };
    // A descriptor taken out of its slot, to be closed outside the lock.
    struct Closing {
        int fd = -1;
        std::uint64_t opening = 0;
        FileIdentity identity;
        bool answered = false;
        const std::string* prefix = nullptr;  // a buffer of the closing thread's
        std::size_t look = 0;                 // its place in closedLooks_
    };
    void takeOut(Slot& slot, Closing& closing) REQUIRES(mutex_);
    void finish(Closing& closing) EXCLUDES(mutex_);

    OpenDirectory open_;
    CloseDirectory close_;
    IdentifyDirectory identify_;
    Mutex mutex_;
    Condition opened_;
    Condition idle_;    // an opening that nobody holds any more
    Condition looked_;  // a look before closing made
    Slot slots_[Slots] GUARDED_BY(mutex_);
    int threads_ GUARDED_BY(mutex_) = 0;
    std::uint64_t epoch_ GUARDED_BY(mutex_) = 0;
    std::uint64_t uses_ GUARDED_BY(mutex_) = 0;
    std::uint64_t lastOpening_ GUARDED_BY(mutex_) = 0;

    struct ClosedLook {
        std::uint64_t opening = 0;
        bool pending = false;  // being made
        bool same = false;
    };
    static constexpr std::size_t ClosedLooks = 1024;
    ClosedLook closedLooks_[ClosedLooks] GUARDED_BY(mutex_);
    std::size_t nextClosedLook_ GUARDED_BY(mutex_) = 0;
};

}  // namespace fenmar

#endif
