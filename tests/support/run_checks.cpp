#include "tests/support/run_checks.h"

#include <chrono>
#include <thread>

namespace fenmar::testing {

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

namespace {

bool isDigits(const std::string& text, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

}  // namespace

bool isStampLine(const std::string& line) {
    std::size_t colon = line.find(':');
    return colon != std::string::npos && isDigits(line, 0, colon) && isDigits(line, colon + 1, line.size());
}

// The lines of a file written with CR LF; false when a line lacks it.
bool splitCrLf(const std::string& bytes, std::vector<std::string>& lines) {
    lines.clear();
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) return false;
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return true;
}

// A list of `entries` file entries behind a path-change line that sends
// every lookup to a directory that does not exist (so lookups are quick),
// and a stamp line.
std::string bigList(int entries) {
    std::string list = "PATH=/nonexistent-fenmar/\r\n1446912000:29937375\r\n";
    for (int i = 0; i < entries; ++i) list += "feed_" + std::to_string(i) + ".log 0 " + std::to_string(i) + "\r\n";
    return list;
}

namespace {

// Splits an entry line "name counter size" into its name and size; false
// when the line is not of that form.
bool splitEntry(const std::string& line, std::string& name, std::string& size) {
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (first == 0 || second == std::string::npos) return false;
    std::size_t counter = line[first + 1] == '-' ? first + 2 : first + 1;
    if (!isDigits(line, counter, second) || !isDigits(line, second + 1, line.size())) return false;
    name = line.substr(0, first);
    size = line.substr(second + 1);
    return true;
}

}  // namespace

// True when `now` is a complete new list for `old`: every line in its
// place, the stamp line a stamp, every entry in the written form with its
// name and its recorded size.
bool completeNewList(const std::string& old, const std::string& now) {
    std::vector<std::string> before;
    std::vector<std::string> after;
    if (!splitCrLf(old, before) || !splitCrLf(now, after) || before.size() != after.size()) return false;
    if (after[0] != before[0] || !isStampLine(after[1])) return false;
    std::string oldName, oldSize, newName, newSize;
    for (std::size_t i = 2; i < after.size(); ++i) {
        if (!splitEntry(before[i], oldName, oldSize) || !splitEntry(after[i], newName, newSize)) return false;
        if (oldName != newName || oldSize != newSize) return false;
    }
    return true;
}


// Waits, up to a minute, until `name` stands in `dir`.
bool waitForFile(const ScratchDir& dir, const std::string& name) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!dir.exists(name)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace fenmar::testing
