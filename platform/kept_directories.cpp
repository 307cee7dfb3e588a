/*
 * Shares a fixed table of directory descriptors between threads. A thread that acquires a prefix
 * joins its open slot, waits for one being opened, or claims a slot and opens it, and later
 * releases its hold. The table changes only under mutex_, while the calls that open, identify and
 * close run outside it. An evicted or retired descriptor therefore leaves in two steps: takeOut
 * empties the slot under the lock, then finish looks at the prefix and closes. Each Use with a
 * slot must be released exactly once, since the count of users keeps its descriptor from being
 * evicted.
 */
#include "platform/kept_directories.h"

#include <atomic>

namespace fenmar {
namespace {

// Epochs of every KeptDirectories of the process, never given twice, so
// that a thread tells which one it has been counted in.
std::atomic<std::uint64_t> lastEpoch{0};
// Zero matches no epoch, because newEpoch starts at 1, so a new thread is counted at its first
// acquire.
thread_local std::uint64_t countedIn = 0;

std::uint64_t newEpoch() { return lastEpoch.fetch_add(1) + 1; }

}  // namespace

KeptDirectories::KeptDirectories(OpenDirectory open, CloseDirectory close, IdentifyDirectory identify)
    : open_(open), close_(close), identify_(identify) {
    MutexLock lock(mutex_);
    epoch_ = newEpoch();
}

// Closes without a look at the prefixes, as nobody can ask this object for a confirmation any
// more.
KeptDirectories::~KeptDirectories() {
    for (Slot& slot : slots_) {
        if (slot.fd >= 0) close_(slot.fd);
    }
}

KeptDirectories::Use KeptDirectories::acquire(std::string_view prefix, std::size_t count) {
    Use use;
    // A batch counts for at most one full share: 1000 lookups count as 256.
    const std::size_t wanted = count < KeptUses ? count : KeptUses;
    Closing evicted;
    int mine = -1;
    {
        MutexLock lock(mutex_);
        if (countedIn != epoch_) {
            countedIn = epoch_;
            ++threads_;
        }
        ++uses_;
        // Each pass searches the table anew, because the wait lets go of the lock and any slot may
        // have changed meanwhile.
        for (;;) {
            int at = -1;
            for (int i = 0; i < Slots; ++i) {
                State state = slots_[i].state;
                // Retired slots are passed over, so a prefix can have an old opening still held in
                // one slot and a fresh one in another.
                if ((state == State::Opening || state == State::Open) && slots_[i].prefix == prefix) {
                    at = i;
                    break;
                }
            }
            if (at >= 0 && slots_[at].state == State::Opening) {
                while (slots_[at].state == State::Opening) opened_.wait(mutex_);
                continue;  // opened, or not: looked for again
            }
            if (at >= 0) {
                Slot& slot = slots_[at];
                // Tested before the batch is added, so the last batch may overshoot: batches of
                // 100 bring uses to 100, 200 and 300, and the fourth finds 300 and retires the
                // opening.
                if (slot.uses < KeptUses) {
                    slot.uses += wanted;
                    ++slot.users;
                    slot.lastUse = uses_;
                    use.fd = slot.fd;
                    use.kept = slot.kept;
                    use.local = slot.local;
                    use.slot = at;
                    return use;
                }
                // Served its share: opened afresh, and closed once nobody
                // holds it.
                slot.state = State::Retired;
                if (slot.users == 0) {
                    takeOut(slot, evicted);
                    mine = at;
                }
            }
            if (mine < 0) {
                // An empty slot while fewer are kept than threads look up;
                // otherwise the least recently used that nobody holds.
                int kept = 0;
                int empty = -1;
                int oldest = -1;
                for (int i = 0; i < Slots; ++i) {
                    const Slot& slot = slots_[i];
                    if (slot.state == State::Empty) {
                        if (empty < 0) empty = i;
                        continue;
                    }
                    ++kept;
                    if (slot.users == 0 && slot.state != State::Opening &&
                        (oldest < 0 || slot.lastUse < slots_[oldest].lastUse)) {
                        oldest = i;
                    }
                }
                // With two threads counted and one slot in use, an empty slot is taken; with two
                // in use, the oldest idle one is evicted. If none is idle, an empty slot is taken
                // even beyond the thread count.
                if (empty >= 0 && (kept < threads_ || oldest < 0)) {
                    mine = empty;
                } else if (oldest >= 0) {
                    mine = oldest;
                    takeOut(slots_[oldest], evicted);
                } else {
                    return use;  // every slot held: by the joined paths
                }
            }
            Slot& slot = slots_[mine];
            // Leaves by break, not return, because evicted may already hold a descriptor that
            // finish must close.
            try {
                slot.prefix.assign(prefix.data(), prefix.size());
            } catch (...) {
                slot.state = State::Empty;
                mine = -1;
                break;  // no memory to keep it: the joined paths do
            }
            slot.state = State::Opening;
            slot.users = 1;
            slot.uses = wanted;
            slot.answered = false;
            slot.lastUse = uses_;
            break;
        }
    }
    // Needs the lock released, since finish may take it itself. Closing before open_ frees the
    // evicted descriptor for the new opening.
    finish(evicted);
    if (mine < 0) return use;
    FileIdentity identity;
    bool local = false;
    int fd = -1;
    {
        // The slot's prefix is not changed while it is being opened.
        const char* path = nullptr;
        {
            MutexLock lock(mutex_);
            path = slots_[mine].prefix.c_str();
        }
        fd = open_(path, identity, local);
    }
    MutexLock lock(mutex_);
    Slot& slot = slots_[mine];
    // The waiters wake to an empty slot and search again, so one of them may try the opening
    // itself.
    if (fd < 0) {
        slot.state = State::Empty;
        slot.users = 0;
    } else {
        slot.state = State::Open;
        slot.fd = fd;
        // Only a successful opening takes a number, and the first is 1, which leaves 0 to mean
        // none.
        slot.kept = KeptDirectory{identity, ++lastOpening_};
        slot.local = local;
        use.fd = fd;
        use.kept = slot.kept;
        use.local = local;
        use.slot = mine;
    }
    opened_.notifyAll();
    return use;
}

void KeptDirectories::release(const Use& use, bool answered) {
    if (use.slot < 0) return;
    Closing closing;
    {
        MutexLock lock(mutex_);
        Slot& slot = slots_[use.slot];
        --slot.users;
        // Stays set until the slot is taken out, whatever later holders report.
        if (answered) slot.answered = true;
        if (slot.users == 0) idle_.notifyAll();
        if (slot.state == State::Retired && slot.users == 0) {
            takeOut(slot, closing);
            slot.state = State::Empty;
        }
    }
    finish(closing);
}

// Expects an empty closing, as a descriptor already in it would be lost. The prefix buffer is
// reused by this thread's next takeOut, so finish must come first.
void KeptDirectories::takeOut(Slot& slot, Closing& closing) {
    closing.fd = slot.fd;
    closing.opening = slot.kept.opening;
    closing.identity = slot.kept.identity;
    closing.answered = slot.answered;
    if (slot.answered) {
        // Into this thread's buffer, whose room is kept: in the steady
        // state closing allocates nothing.
        thread_local std::string prefix;
        try {
            prefix.assign(slot.prefix);
            closing.prefix = &prefix;
            // Listed at once, so that a confirmation asked for meanwhile
            // waits for the look instead of finding the opening gone.
            closing.look = nextClosedLook_;
            // The places form a ring: after 1023 comes 0, and the oldest look is overwritten and
            // can no longer confirm anything.
            closedLooks_[nextClosedLook_] = ClosedLook{closing.opening, true, false};
            nextClosedLook_ = (nextClosedLook_ + 1) % ClosedLooks;
        } catch (...) {
            closing.answered = false;  // not looked at: its answers are not confirmed
        }
    }
    slot.fd = -1;
    slot.kept = KeptDirectory{};
    slot.answered = false;
    slot.state = State::Empty;
}

void KeptDirectories::finish(Closing& closing) {
    if (closing.fd < 0) return;
    if (closing.answered) {
        // Still open: the identity it finds can only be this directory's.
        FileIdentity now;
        bool same = identify_(closing.prefix->c_str(), now) && now == closing.identity;
        MutexLock lock(mutex_);
        ClosedLook& look = closedLooks_[closing.look];
        // The ring may have come round during the look, which ran without the lock; the place then
        // belongs to another opening.
        if (look.opening == closing.opening) {
            look.same = same;
            look.pending = false;
        }
        looked_.notifyAll();
    }
    close_(closing.fd);
    closing.fd = -1;
}

// Returns alike when the opening is idle, already closed or past the deadline, so the caller is
// not told which.
void KeptDirectories::settle(std::uint64_t opening, std::chrono::steady_clock::time_point deadline) {
    MutexLock lock(mutex_);
    for (;;) {
        bool held = false;
        for (const Slot& slot : slots_) {
            if (slot.fd >= 0 && slot.kept.opening == opening && slot.users > 0) held = true;
        }
        if (!held || std::chrono::steady_clock::now() >= deadline) return;
        idle_.waitUntil(mutex_, deadline);
    }
}

bool KeptDirectories::stillOpen(std::uint64_t opening) {
    if (opening == 0) return false;
    MutexLock lock(mutex_);
    for (const Slot& slot : slots_) {
        // A retired opening still counts while somebody holds it.
        if (slot.fd >= 0 && slot.kept.opening == opening) return true;
    }
    return false;
}

void KeptDirectories::retire(std::uint64_t opening) {
    Closing closing;
    {
        MutexLock lock(mutex_);
        for (Slot& slot : slots_) {
            if (slot.fd < 0 || slot.kept.opening != opening || slot.state != State::Open) continue;
            slot.state = State::Retired;
            // Opening numbers are unique, so at most one slot matches and one Closing is enough.
            // If the slot is held, the last release closes it.
            if (slot.users == 0) takeOut(slot, closing);
        }
    }
    finish(closing);
}

bool KeptDirectories::confirmedAtClose(std::uint64_t opening) {
    // Unused places carry opening 0 and would otherwise match.
    if (opening == 0) return false;
    MutexLock lock(mutex_);
    for (;;) {
        // Searched again after every wait, as the place may have been overwritten; the answer is
        // then false.
        const ClosedLook* found = nullptr;
        for (const ClosedLook& look : closedLooks_) {
            if (look.opening == opening) found = &look;
        }
        if (found == nullptr) return false;
        if (!found->pending) return found->same;
        looked_.wait(mutex_);
    }
}

void KeptDirectories::closeAll() {
    for (int i = 0; i < Slots; ++i) {
        Closing closing;
        {
            MutexLock lock(mutex_);
            if (slots_[i].fd >= 0) takeOut(slots_[i], closing);
            slots_[i].state = State::Empty;
            slots_[i].users = 0;
        }
        finish(closing);
    }
    MutexLock lock(mutex_);
    threads_ = 0;
    // Makes every thread's countedIn stale, so that threads are counted again from zero.
    // lastOpening_ runs on, keeping old numbers distinct.
    epoch_ = newEpoch();
}

std::uint64_t KeptDirectories::openings() {
    MutexLock lock(mutex_);
    return lastOpening_;
}

int KeptDirectories::openNow() {
    MutexLock lock(mutex_);
    int count = 0;
    // Includes retired openings still held, but not one whose open_ has yet to return.
    for (const Slot& slot : slots_) count += slot.fd >= 0 ? 1 : 0;
    return count;
}

}  // namespace fenmar
