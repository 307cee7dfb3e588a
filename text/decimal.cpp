/*
 * Turns integers into decimal text and reads them back from the start of a longer text. Every
 * writer ends in putUnsigned, which makes the digits. Both readers share scanNumber, which keeps
 * the value modulo 2^64, and they differ only in when that value is cut to 32 bits.
 */
#include "text/decimal.h"

#include <cstring>

namespace fenmar {

char* putUnsigned(char* out, std::uint64_t value) {
    // Digits are made from the right, then copied out in one piece.
    char digits[MaxDecimalLength];
    std::size_t first = sizeof digits;
    // The body runs before the test, so 0 still gives one digit. For 120 the loop stores '0', '2',
    // '1' from the right and leaves first at 17, so three characters are copied.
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

// An optional sign and the digits after it, taken modulo 2^64; the low 32
// bits of that are the digits modulo 2^32.
struct ScannedNumber {
    std::uint64_t digits = 0;
    bool hasSign = false;
    bool negative = false;
    std::size_t length = 0;
};

std::optional<ScannedNumber> scanNumber(std::string_view text) {
    ScannedNumber number;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        number.hasSign = true;
        number.negative = text[at] == '-';
        ++at;
    }
    if (at >= text.size() || !isDigit(text[at])) return std::nullopt;
    while (at < text.size() && isDigit(text[at])) {
        // Unsigned overflow wraps, so no number of digits is refused: 18446744073709551616 comes
        // out as 0.
        number.digits = number.digits * 10u + static_cast<std::uint64_t>(text[at] - '0');
        ++at;
    }
    number.length = at;
    return number;
}

std::uint32_t wrapped(const ScannedNumber& number) {
    auto low = static_cast<std::uint32_t>(number.digits);
    // For "-5" low is 5, and 0u - 5 is 4294967291.
    return number.negative ? 0u - low : low;
}
}  // namespace

std::optional<WrappedNumber> readWrappingNumber(std::string_view text) {
    std::optional<ScannedNumber> number = scanNumber(text);
    if (!number) return std::nullopt;
    return WrappedNumber{wrapped(*number), number->length};
}

std::optional<std::uint64_t> readSizeNumber(std::string_view text) {
    std::optional<ScannedNumber> number = scanNumber(text);
    if (!number) return std::nullopt;
    // A '+' counts as a sign as well: "+4294967296" gives 0, while "4294967296" is returned whole.
    if (number->hasSign) return wrapped(*number);
    return number->digits;
}

}  // namespace fenmar
