// The POSIX write loop, with the system call as a parameter so that tests
// can hand it a write(2) that fails, stops short or makes no progress.
#ifndef FENMAR_PLATFORM_POSIX_WRITE_H
#define FENMAR_PLATFORM_POSIX_WRITE_H

#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace fenmar {

using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);

// Writes all `size` bytes, retrying after a signal and after a short
// write. A write that fails, or that takes no byte at all (which would
// otherwise be retried for ever), is a write error.
inline bool writeFully(int fd, const char* data, std::size_t size, WriteCall call = ::write) {
    while (size > 0) {
        ssize_t put = call(fd, data, size);
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = EIO;  // no progress: a write error all the same
        if (put <= 0) return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace fenmar

#endif
