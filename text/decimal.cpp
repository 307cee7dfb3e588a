#include "text/decimal.h"

#include <cstring>

namespace fenmar {

char* putUnsigned(char* out, std::uint64_t value) {
    // Digits are made from the right, then copied out in one piece.
    char digits[MaxDecimalLength];
    std::size_t first = sizeof digits;
    do {
        digits[--first] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::size_t count = sizeof digits - first;
    std::memcpy(out, digits + first, count);
    return out + count;
}

char* putSigned(char* out, std::int64_t value) {
    if (value >= 0) return putUnsigned(out, static_cast<std::uint64_t>(value));
    *out++ = '-';
    // Negate in unsigned arithmetic so the smallest value is safe.
    return putUnsigned(out, 0 - static_cast<std::uint64_t>(value));
}

void appendUnsigned(std::string& out, std::uint64_t value) {
    char text[MaxDecimalLength];
    out.append(text, static_cast<std::size_t>(putUnsigned(text, value) - text));
}

void appendSigned(std::string& out, std::int64_t value) {
    char text[MaxDecimalLength];
    out.append(text, static_cast<std::size_t>(putSigned(text, value) - text));
}

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::optional<WrappedNumber> readWrappingNumber(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || !isDigit(text[at])) return std::nullopt;
    std::uint32_t number = 0;
    while (at < text.size() && isDigit(text[at])) {
        number = number * 10u + static_cast<std::uint32_t>(text[at] - '0');
        ++at;
    }
    return WrappedNumber{negative ? 0u - number : number, at};
}

}  // namespace fenmar
