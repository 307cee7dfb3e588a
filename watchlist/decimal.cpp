#include "watchlist/decimal.h"

namespace fenmar {

void appendUnsigned(std::string& out, std::uint64_t value) {
    // Digits are made from the right and appended in one piece.
    char digits[20];
    std::size_t first = sizeof digits;
    do {
        digits[--first] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(digits + first, sizeof digits - first);
}

void appendSigned(std::string& out, std::int64_t value) {
    if (value < 0) {
        out.push_back('-');
        // Negate in unsigned arithmetic so the smallest value is safe.
        appendUnsigned(out, 0 - static_cast<std::uint64_t>(value));
    } else {
        appendUnsigned(out, static_cast<std::uint64_t>(value));
    }
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool readWrappingNumber(std::string_view text, std::uint32_t* value, std::size_t* used) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || !isDigit(text[at])) return false;
    std::uint32_t number = 0;
    while (at < text.size() && isDigit(text[at])) {
        number = number * 10u + static_cast<std::uint32_t>(text[at] - '0');
        ++at;
    }
    *value = negative ? 0u - number : number;
    if (used != nullptr) *used = at;
    return true;
}

}  // namespace fenmar
