#include "platform/directory_checks.h"

namespace fenmar {

bool DirectoryChecks::confirm(std::string_view prefix, const FileIdentity& kept,
                              std::chrono::steady_clock::time_point ended, std::uint64_t opening) {
    int mine = -1;
    std::chrono::steady_clock::duration settle{0};
    const char* path = nullptr;  // the slot's prefix, not changed while it is being looked at
    {
        MutexLock lock(mutex_);
        ++uses_;
        for (;;) {
            int at = -1;
            for (int i = 0; i < Slots; ++i) {
                if (slots_[i].state != State::Empty && slots_[i].prefix == prefix) {
                    at = i;
                    break;
                }
            }
            if (at >= 0 && slots_[at].state == State::Looking) {
                // Whether it began early enough or not, it is waited for:
                // then either it serves, or the next look is made.
                while (slots_[at].state == State::Looking) lookDone_.wait(mutex_);
                continue;  // the slot may have gone to another prefix meanwhile
            }
            if (at >= 0 && slots_[at].begun > ended) {
                slots_[at].lastUse = uses_;
                return slots_[at].named && slots_[at].identity == kept;
            }
            if (at < 0) {
                // The least recently used slot that nobody is looking in.
                for (int i = 0; i < Slots; ++i) {
                    if (slots_[i].state == State::Looking) continue;
                    if (at < 0 || slots_[i].state == State::Empty ||
                        (slots_[at].state != State::Empty && slots_[i].lastUse < slots_[at].lastUse)) {
                        at = i;
                    }
                    if (slots_[i].state == State::Empty) break;
                }
                if (at < 0) break;  // every slot in use: a look of its own
                try {
                    slots_[at].prefix.assign(prefix.data(), prefix.size());
                    slots_[at].took = std::chrono::steady_clock::duration(0);
                } catch (...) {
                    slots_[at].state = State::Empty;
                    return false;  // no memory to look: the answers are not confirmed
                }
            }
            Slot& slot = slots_[at];
            slot.state = State::Looking;
            settle = slot.took * SettleLooks;
            if (settle > MostSettle) settle = MostSettle;
            slot.lastUse = uses_;
            ++looks_;
            mine = at;
            path = slot.prefix.c_str();
            break;
        }
    }
    FileIdentity identity;
    bool named;
    if (mine < 0) {
        std::string own;
        try {
            own.assign(prefix.data(), prefix.size());
        } catch (...) {
            return false;
        }
        named = identify_(own.c_str(), identity);
        return named && identity == kept;
    }
    if (settle_ != nullptr && opening != 0 && settle.count() > 0) {
        settle_(opening, std::chrono::steady_clock::now() + settle);
    }
    auto begun = std::chrono::steady_clock::now();
    {
        // Those who wait for the look take it by when it began.
        MutexLock lock(mutex_);
        slots_[mine].begun = begun;
    }
    named = identify_(path, identity);
    MutexLock lock(mutex_);
    Slot& slot = slots_[mine];
    slot.took = std::chrono::steady_clock::now() - begun;
    slot.named = named;
    slot.identity = identity;
    slot.state = State::Done;
    lookDone_.notifyAll();
    return named && identity == kept;
}

std::uint64_t DirectoryChecks::looks() {
    MutexLock lock(mutex_);
    return looks_;
}

}  // namespace fenmar
