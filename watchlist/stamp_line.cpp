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

std::optional<RunStamp> readStoredStamp(std::string_view line) {
    std::string_view rest = skipWhiteSpace(line);
    std::optional<WrappedNumber> low = readWrappingNumber(rest);
    if (!low) return std::nullopt;
    rest.remove_prefix(low->length);
    if (rest.empty() || rest.front() != ':') return std::nullopt;
    std::optional<WrappedNumber> high = readWrappingNumber(skipWhiteSpace(rest.substr(1)));
    if (!high) return std::nullopt;
    return RunStamp{low->value, high->value};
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

void appendStampText(std::string& out, RunStamp stamp) {
    appendUnsigned(out, stamp.low);
    out.push_back(':');
    appendUnsigned(out, stamp.high);
}

void appendDamagedStampLine(std::string& out, std::string_view line) {
    out.push_back(';');
    out.append(line.data(), line.size());
}

}  // namespace fenmar
