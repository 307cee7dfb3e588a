#include "watchlist/stamp_line.h"

#include "text/decimal.h"

namespace fenmar {

namespace {

// White space as the C locale knows it.
bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view skipWhiteSpace(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isWhiteSpace(text[at])) ++at;
    return text.substr(at);
}

}  // namespace

bool readStoredStamp(std::string_view line, RunStamp* stamp) {
    std::string_view rest = skipWhiteSpace(line);
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::size_t used = 0;
    if (!readWrappingNumber(rest, &low, &used)) return false;
    rest.remove_prefix(used);
    if (rest.empty() || rest.front() != ':') return false;
    rest = skipWhiteSpace(rest.substr(1));
    if (!readWrappingNumber(rest, &high)) return false;
    stamp->low = low;
    stamp->high = high;
    return true;
}

bool isStampLike(std::string_view line) {
    if (line.empty()) return false;
    bool colon = false;
    for (char c : line) {
        if (c == ':') {
            colon = true;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return colon;
}

}  // namespace fenmar
