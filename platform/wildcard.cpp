#include "platform/wildcard.h"

#include <cstddef>

namespace fenmar {

bool hasWildcard(std::string_view text) {
    // Two scans for one byte each: find_first_of would call memchr once
    // per byte of the text.
    return text.find('*') != std::string_view::npos || text.find('?') != std::string_view::npos;
}

// Greedy matching with one backtrack point: on a mismatch after a '*', the
// star takes one more byte and matching resumes. Linear in practice and
// never worse than pattern length times name length.
bool matchWildcard(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace fenmar
