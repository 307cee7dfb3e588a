// Names beyond the ANSI code page on Windows: which bytes are read as
// UTF-8, the conversions between UTF-8 and the system's UTF-16 names, and
// the split of the wide command line into arguments.
//
// The list and the arguments stay bytes everywhere in the program; only
// the Windows platform turns them into the characters the system keeps.
// A text whose bytes are valid UTF-8 (RFC 3629: no overlong form, no
// surrogate, nothing above U+10FFFF) and hold at least one byte of 0x80 or
// more is read as UTF-8; any other (ASCII, or a text in the ANSI code page,
// which is hardly ever valid UTF-8) in the code page, as the "A" functions
// read it. Everything here is plain functions over strings, the same on
// every system, so that POSIX tests cover them too.
#ifndef FENMAR_PLATFORM_UTF8_H
#define FENMAR_PLATFORM_UTF8_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fenmar {

// Whether `text` is valid UTF-8 and holds a byte of 0x80 or more.
bool isUtf8BeyondAscii(std::string_view text);

// How a line of the list, or a part of a path taken from it, is read.
inline NameEncoding nameEncodingOf(std::string_view text) {
    return isUtf8BeyondAscii(text) ? NameEncoding::Utf8 : NameEncoding::CodePage;
}

// Reads one character of UTF-8 at `at` and moves `at` past it; a byte that
// begins no valid sequence gives U+FFFD and is passed alone.
char32_t nextUtf8Character(std::string_view text, std::size_t& at);

// Appends `utf8` to `out` as UTF-16 (`Wide` is a string of 16-bit units:
// std::u16string, or std::wstring on Windows).
template <typename Wide>
void appendUtf16(std::string_view utf8, Wide& out) {
    using Unit = typename Wide::value_type;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t c = nextUtf8Character(utf8, at);
        if (c < 0x10000) {
            out.push_back(static_cast<Unit>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<Unit>(0xD800 + (c >> 10)));
            out.push_back(static_cast<Unit>(0xDC00 + (c & 0x3FF)));
        }
    }
}

// How many UTF-16 units `utf8` comes to: what the system counts of a name.
std::size_t utf16Length(std::string_view utf8);

// Appends the UTF-16 units `wide` to `out` as UTF-8; a surrogate without
// its other half gives U+FFFD.
void appendUtf8(const std::u16string& wide, std::string& out);

// Splits a command line into its arguments as the C runtime does for
// main's argv: argument zero runs to the first blank or tab outside
// quotes, its quotes dropped and its backslashes kept; after it, arguments
// are separated by blanks and tabs outside quotes, a quote begins or ends
// a quoted part, two quotes in a quoted part stand for one, and
// backslashes stand for themselves except before a quote: 2n of them then
// give n and the quote its meaning, 2n + 1 give n and a literal quote.
std::vector<std::u16string> splitCommandLine(std::u16string_view line);

}  // namespace fenmar

#endif
