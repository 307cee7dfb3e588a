// Plain decimal numbers as the list, the report and the console write and
// read them: no fill, no width, no leading zeros, no plus sign.
#ifndef FENMAR_TEXT_DECIMAL_H
#define FENMAR_TEXT_DECIMAL_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fenmar {

void appendUnsigned(std::string& out, std::uint64_t value);
void appendSigned(std::string& out, std::int64_t value);

// The same into a character buffer with room for MaxDecimalLength more
// characters; each answers the end of what it wrote.
constexpr std::size_t MaxDecimalLength = 20;  // "-9223372036854775808", "18446744073709551615"
char* putUnsigned(char* out, std::uint64_t value);
char* putSigned(char* out, std::int64_t value);

// A number read by readWrappingNumber, and the bytes it took.
struct WrappedNumber {
    std::uint32_t value = 0;
    std::size_t length = 0;
};

// Reads an optional '+' or '-' and one or more decimal digits from the
// start of `text`, in 32-bit arithmetic that wraps around; a leading '-'
// negates modulo 2^32. Stops at the first byte that is no digit. None when
// `text` does not begin that way.
std::optional<WrappedNumber> readWrappingNumber(std::string_view text);

// Reads a file size the same way, except that digits without a sign are
// taken whole, modulo 2^64: a size of 4 GiB or more reads as itself, while
// a word with a sign still wraps at 32 bits ("-5" is 4294967291). Below
// 2^32 an unsigned word reads the same either way, so sizes written by a
// version that kept 32 bits read as they always did.
std::optional<std::uint64_t> readSizeNumber(std::string_view text);

}  // namespace fenmar

#endif
