#include "platform/directory_scans.h"

#include <errno.h>

namespace fenmar {

DirectoryScans::Hold DirectoryScans::acquire(std::string_view directory, const ListedThrough& through,
                                             std::chrono::steady_clock::time_point asked) {
    const bool kept = through.fd >= 0;
    Hold hold;
    int free = -1;
    {
        MutexLock lock(mutex_);
        ++uses_;
        for (int i = 0; i < Slots; ++i) {
            Slot& slot = slots_[i];
            if (slot.state == State::Empty || slot.begun < asked || slot.directory != directory ||
                slot.kept != kept || (kept && slot.through.identity != through.kept.identity)) {
                continue;
            }
            if (kept && slot.through.opening != through.kept.opening && !stillOpen_(slot.through.opening)) continue;
            // A reading under way is waited for; a finished one serves
            // those it was made for, a failed one only those who waited.
            if (slot.state == State::Reading) {
                ++slot.users;
                while (slot.state == State::Reading) readingDone_.wait(mutex_);
                slot.lastUse = uses_;
                hold.listing_ = &listings_[i];
                hold.slot_ = i;
                return hold;
            }
            if (slot.state == State::Ready) {
                ++slot.users;
                slot.lastUse = uses_;
                hold.listing_ = &listings_[i];
                hold.slot_ = i;
                return hold;
            }
        }
        // The slot to read into: an empty one, or the least recently used
        // of those nobody uses.
        for (int i = 0; i < Slots; ++i) {
            const Slot& slot = slots_[i];
            if (slot.users != 0) continue;
            if (free < 0 || slot.state == State::Empty ||
                (slots_[free].state != State::Empty && slot.lastUse < slots_[free].lastUse)) {
                free = i;
            }
            if (slot.state == State::Empty) break;
        }
        if (free >= 0) {
            Slot& slot = slots_[free];
            slot.directory.assign(directory.data(), directory.size());
            slot.kept = kept;
            slot.through = through.kept;
            slot.state = State::Reading;
            slot.begun = std::chrono::steady_clock::now();
            slot.users = 1;
            slot.lastUse = uses_;
        }
    }
    thread_local DirectoryListing own;
    DirectoryListing& listing = free >= 0 ? listings_[free] : own;
    // Memory that runs out while the names are gathered fails the reading,
    // never a waiter.
    try {
        listing.directory.assign(directory.data(), directory.size());
        listing.names.clear();
        listing.error = read_(through.fd, listing.directory.c_str(), listing.names);
    } catch (...) {
        listing.names.clear();
        listing.error = ENOMEM;
    }
    hold.listing_ = &listing;
    hold.slot_ = free;
    if (free >= 0) {
        MutexLock lock(mutex_);
        slots_[free].state = listing.error == 0 ? State::Ready : State::Failed;
        readingDone_.notifyAll();
    }
    return hold;
}

void DirectoryScans::release(const Hold& hold) {
    if (hold.slot_ < 0) return;
    MutexLock lock(mutex_);
    Slot& slot = slots_[hold.slot_];
    if (--slot.users == 0 && slot.state == State::Failed) slot.state = State::Empty;
}

}  // namespace fenmar
