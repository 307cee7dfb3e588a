// The POSIX write loop, with the system call as a parameter so that tests
// can hand it a write(2) that fails, stops short or makes no progress.
#ifndef FENMAR_PLATFORM_POSIX_WRITE_H
#define FENMAR_PLATFORM_POSIX_WRITE_H

#include <errno.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>

namespace fenmar {

using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t size);
using GatherCall = ssize_t (*)(int fd, const struct iovec* parts, int count);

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

// Writes all of `first`, then all of `second`, with writev(2), as
// writeFully does: a call that writes part of them goes on from there.
inline bool writeBothFully(int fd, const char* first, std::size_t firstSize, const char* second,
                           std::size_t secondSize, GatherCall call = ::writev) {
    struct iovec parts[2] = {{const_cast<char*>(first), firstSize}, {const_cast<char*>(second), secondSize}};
    int at = 0;
    for (;;) {
        while (at < 2 && parts[at].iov_len == 0) ++at;
        if (at == 2) return true;
        ssize_t put = call(fd, parts + at, 2 - at);
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = EIO;  // no progress: a write error all the same
        if (put <= 0) return false;
        std::size_t left = static_cast<std::size_t>(put);
        for (; at < 2 && left >= parts[at].iov_len; ++at) left -= parts[at].iov_len;
        if (at < 2) {
            parts[at].iov_base = static_cast<char*>(parts[at].iov_base) + left;
            parts[at].iov_len -= left;
        }
    }
}

}  // namespace fenmar

#endif
