// A program of the Windows tests: ends with 0 when the program's own split
// of its wide command line (platform/utf8.h) gives the arguments that the C
// runtime gave main, with 1 otherwise, printing both.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

int main(int argc, char** argv) {
    std::wstring_view line(::GetCommandLineW());
    std::vector<std::u16string> split = fenmar::splitCommandLine(std::u16string(line.begin(), line.end()));
    bool same = split.size() == static_cast<std::size_t>(argc);
    for (int i = 0; same && i < argc; ++i) {
        std::string bytes;
        fenmar::appendUtf8(split[static_cast<std::size_t>(i)], bytes);
        same = bytes == argv[i];
    }
    if (same) return 0;
    for (int i = 0; i < argc; ++i) std::printf("C runtime: <%s>\n", argv[i]);
    for (const std::u16string& argument : split) {
        std::string bytes;
        fenmar::appendUtf8(argument, bytes);
        std::printf("split:     <%s>\n", bytes.c_str());
    }
    return 1;
}
