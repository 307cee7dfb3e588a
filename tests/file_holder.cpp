// A stand-in for a virus scanner or a backup agent, for the tests of the
// Windows build: holds a file open without sharing it.
//
//   file_holder NAME MILLISECONDS
//
// Opens NAME for reading with share mode 0, so that no other handle to it
// can be opened and it can be neither renamed, replaced nor deleted; then
// prints "holding NAME" and a line break on standard output, flushed, keeps
// the file open for MILLISECONDS and exits 0. When NAME cannot be opened
// it prints the system's error code instead and exits 1; 2 for a wrong
// command line.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: file_holder NAME MILLISECONDS\n");
        return 2;
    }
    char* end = nullptr;
    unsigned long milliseconds = std::strtoul(argv[2], &end, 10);
    if (end == argv[2] || *end != '\0') return 2;
    HANDLE file = ::CreateFileA(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open %s: error %lu\n", argv[1], static_cast<unsigned long>(::GetLastError()));
        return 1;
    }
    std::printf("holding %s\n", argv[1]);
    std::fflush(stdout);
    ::Sleep(static_cast<DWORD>(milliseconds));
    ::CloseHandle(file);
    return 0;
}
