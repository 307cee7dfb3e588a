// Listings of directories, each read once and shared by the wildcard
// lookups of several threads.
//
// A lookup whose last component holds '*' or '?' reads the whole directory
// before it. Lookups in one directory that are made at about the same time
// (the entries of the chunks in flight, a few on each worker) share one
// reading of it: the first to ask reads it into a slot, and those who ask
// while it is being read or after take it, as long as it was begun at or
// after the moment they name (`asked`: an answer of that moment is what
// they want; see Platform::lookUp). A fixed number of
// slots are used in turn and keep their buffers, so that in the steady
// state a scan allocates nothing; when every slot is in use, a lookup
// reads the directory into a buffer of its own thread. A reading that
// failed serves only those who waited for it.
//
// A directory is read by its path, or through a descriptor kept open for
// it (`at`), which may by now be another directory than the one its path
// names: a reading through a kept descriptor serves only lookups through
// one of the same directory (`kept`, its identity, while the descriptor
// it was read through is still open, so that no other directory can have
// taken that identity), a reading by path only lookups by path, so that a
// lookup reads the listing and the matches in it through one directory.
#ifndef FENMAR_PLATFORM_DIRECTORY_SCANS_H
#define FENMAR_PLATFORM_DIRECTORY_SCANS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/mutex.h"
#include "platform/platform.h"

namespace fenmar {

// The names of a directory, each followed by a NUL byte, without "." and
// ".."; or the error (an errno value) that ended its reading.
struct DirectoryListing {
    std::string directory;
    std::string names;
    int error = 0;
};

// How a directory is read, through the descriptor `at` when it is not -1,
// otherwise by its path: fills `names` and answers 0, or the error.
using ReadDirectory = int (*)(int at, const char* directory, std::string& names);

// Which directory a listing is read through: by path (`fd` -1), or a kept
// descriptor, its directory and its opening (Platform's KeptDirectory).
struct ListedThrough {
    int fd = -1;
    KeptDirectory kept;
};

// Whether the kept descriptor of `opening` is still open.
using StillOpen = bool (*)(std::uint64_t opening);

class DirectoryScans {
public:
    DirectoryScans(ReadDirectory read, StillOpen stillOpen) : read_(read), stillOpen_(stillOpen) {}
    DirectoryScans(const DirectoryScans&) = delete;
    DirectoryScans& operator=(const DirectoryScans&) = delete;

    // A listing of `directory`, begun at or after `asked`; hand it back
    // with release() once done with it.
    class Hold {
    public:
        const DirectoryListing& listing() const { return *listing_; }

    private:
        friend class DirectoryScans;
        const DirectoryListing* listing_ = nullptr;
        int slot_ = -1;  // -1: the thread's own buffer
    };
    Hold acquire(std::string_view directory, const ListedThrough& through,
                 std::chrono::steady_clock::time_point asked) EXCLUDES(mutex_);
    void release(const Hold& hold) EXCLUDES(mutex_);

    // Slots in use or kept (for tests).
    static constexpr int Slots = 16;

private:
    enum class State { Empty, Reading, Ready, Failed };
    struct Slot {
        std::string directory;
        bool kept = false;
        KeptDirectory through;
        State state = State::Empty;
        std::chrono::steady_clock::time_point begun;
        int users = 0;
        std::uint64_t lastUse = 0;
    };

    ReadDirectory read_;
    StillOpen stillOpen_;
    Mutex mutex_;
    Condition readingDone_;
    Slot slots_[Slots] GUARDED_BY(mutex_);
    std::uint64_t uses_ GUARDED_BY(mutex_) = 0;
    // The listing of each slot: written by the one reader of the slot while
    // it is Reading, read by its users once it is Ready or Failed, and
    // given to another directory only when it has no user.
    DirectoryListing listings_[Slots];
};

}  // namespace fenmar

#endif
