#include "tests/support/scratch_dir.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winioctl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fenmar::testing {

// No byte is written: the file is given its size by moving its end, so a
// file of 100 GiB needs neither the time nor the room to write it. On
// Windows it is marked sparse first (NTFS would otherwise allocate the
// whole length; where the mark is not needed, the call may fail unheeded).
// The C runtime's ways of growing a file are not used: on Windows they may
// write the zeros out, or refuse a size beyond the free space.
bool ScratchDir::writeSparse(const std::string& name, std::uint64_t size) const {
    std::filesystem::path path = path_ / name;
#ifdef _WIN32
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD ignored = 0;
    ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    bool sized = ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    return ::CloseHandle(file) && sized;
#else
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool sized = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    return ::close(fd) == 0 && sized;
#endif
}

}  // namespace fenmar::testing
