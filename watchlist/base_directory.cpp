#include "watchlist/base_directory.h"

namespace fenmar {

void applyEndRule(std::string& directory, char separator) {
    if (directory.size() < 2) return;
    char last = directory.back();
    if (last == '"') {
        if (directory[directory.size() - 2] == separator) {
            directory.pop_back();
        } else {
            directory.back() = separator;
        }
    } else if (last != separator) {
        directory.push_back(separator);
    }
}

DirectoryArgResult checkDirectoryArgument(std::string_view argument, char separator, std::string& base) {
    if (argument.size() > MaxArgumentLength) return DirectoryArgResult::ArgTooLong;
    if (argument.size() < 2) return DirectoryArgResult::ArgTooShort;
    base.assign(argument.data(), argument.size());
    applyEndRule(base, separator);
    return DirectoryArgResult::ArgAccepted;
}

bool programDirectory(std::string_view programPath, char separator, std::string& base) {
    std::size_t last = programPath.rfind(separator);
    if (last == std::string_view::npos) return false;
    base.assign(programPath.data(), last + 1);
    return true;
}

namespace {
bool sameLetter(char c, char upper) { return c == upper || c == upper - 'A' + 'a'; }
}  // namespace

bool startsWithPathKey(std::string_view text) {
    return text.size() >= 5 && sameLetter(text[0], 'P') && sameLetter(text[1], 'A') && sameLetter(text[2], 'T') &&
           sameLetter(text[3], 'H') && text[4] == '=';
}

PathLineResult parsePathLine(std::string_view line, char separator, std::string& path) {
    if (!startsWithPathKey(line)) return PathLineResult::NotPathLine;
    std::size_t start = 5;
    while (start < line.size() && (line[start] == ' ' || line[start] == '"')) ++start;
    std::string_view rest = line.substr(start);
    if (rest.size() > MaxPathLineLength) return PathLineResult::PathTooLong;
    if (rest.size() < 2) return PathLineResult::PathTooShort;
    path.assign(rest.data(), rest.size());
    applyEndRule(path, separator);
    return PathLineResult::PathAccepted;
}

}  // namespace fenmar
