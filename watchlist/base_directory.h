// The directory prefix that watched files are looked up under: the base
// directory from the command line or the program's own location, and the
// path-change lines of the watch list that replace it. Every directory
// made here ends in the platform's separator. A directory comes with how
// its bytes are read as a name (platform/platform.h): as the argument it
// came from is, or as its path-change line is (platform/utf8.h).
#ifndef FENMAR_WATCHLIST_BASE_DIRECTORY_H
#define FENMAR_WATCHLIST_BASE_DIRECTORY_H

#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace fenmar {

// A directory prefix (the base directory, or one of a path-change line)
// and how its bytes are read.
struct DirectoryPrefix {
    DirectoryPrefix() = default;
    // Implicit: a directory given as bytes alone is read in the code page.
    DirectoryPrefix(std::string directory, NameEncoding how = NameEncoding::CodePage)
        : path(std::move(directory)), encoding(how) {}
    DirectoryPrefix(const char* directory) : path(directory) {}
    std::string path;
    NameEncoding encoding = NameEncoding::CodePage;
};

enum class DirectoryArgResult {
    ArgAccepted,
    ArgTooLong,   // 258 characters or more
    ArgTooShort,  // fewer than 2 characters
};

enum class PathLineResult {
    NotPathLine,
    PathAccepted,
    PathTooLong,   // a path of 245 characters or more
    PathTooShort,  // a path of fewer than 2 characters
};

constexpr std::size_t MaxArgumentLength = 257;
constexpr std::size_t MaxPathLineLength = 244;

// Makes a directory of at least 2 characters end in `separator`: a final
// double quote is dropped after a separator and replaced by one otherwise;
// any other last character gets a separator appended.
void applyEndRule(std::string& directory, char separator);

DirectoryArgResult checkDirectoryArgument(std::string_view argument, char separator, std::string& base);

// The program's own directory, up to and including the last separator of
// argument zero; false when it holds none.
bool programDirectory(std::string_view programPath, char separator, std::string& base);

// True when `text` begins with "PATH=" in any letter case.
bool startsWithPathKey(std::string_view text);

// Recognises "PATH=" (any letter case) at the start of `line`; on
// PathAccepted `path` receives the path with the end rule applied.
PathLineResult parsePathLine(std::string_view line, char separator, std::string& path);

}  // namespace fenmar

#endif
