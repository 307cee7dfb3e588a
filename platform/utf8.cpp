/*
 * Decodes and encodes UTF-8 and splits a wide command line into arguments. Decoding goes through
 * one strict check that reports a length of 0 for bad bytes, and the callers differ in what they
 * make of it: the test for UTF-8 gives up on the whole text, while the reader puts U+FFFD in place
 * of one byte and goes on. The functions share no state; a position passed by reference carries
 * the progress from one character to the next.
 */
#include "platform/utf8.h"

namespace fenmar {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The character of the valid sequence at `at` and its length, or length 0
// when the bytes there begin none.
std::size_t validSequence(std::string_view text, std::size_t at, char32_t& c) {
    unsigned char first = static_cast<unsigned char>(text[at]);
    if (first < 0x80) {
        c = first;
        return 1;
    }
    std::size_t length = 0;
    char32_t least = 0;
    // C0 and C1 could only begin overlong forms of ASCII, and F5 and above would pass U+10FFFF, so
    // neither is taken as a first byte.
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
        c = first & 0x1F;
        least = 0x80;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        c = first & 0x0F;
        least = 0x800;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        c = first & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // `at` must lie inside the text, as its byte was read above; the subtraction therefore cannot
    // wrap.
    if (text.size() - at < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char byte = static_cast<unsigned char>(text[at + i]);
        if (!isContinuation(byte)) return 0;
        // E2 82 AC gives 0x2, then 0x82, then 0x20AC. A later failure leaves a partial value in
        // `c`, so callers must look at the length first.
        c = (c << 6) | (byte & 0x3F);
    }
    // No overlong form, no surrogate, nothing beyond U+10FFFF.
    if (c < least || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
    return length;
}

// Surrogates are not checked here; `appendUtf8` replaces lone ones before the call.
void appendEncoded(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

bool isUtf8BeyondAscii(std::string_view text) {
    bool beyond = false;
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        std::size_t length = validSequence(text, at, c);
        if (length == 0) return false;
        beyond = beyond || length > 1;
        at += length;
    }
    return beyond;
}

char32_t nextUtf8Character(std::string_view text, std::size_t& at) {
    char32_t c = 0;
    std::size_t length = validSequence(text, at, c);
    if (length == 0) {
        // Passing one byte keeps callers' loops moving and lets a valid character right after the
        // bad byte be found. A cut-off E2 82 gives U+FFFD twice.
        ++at;
        return Replacement;
    }
    at += length;
    return c;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    // A bad byte counts as one unit, matching the U+FFFD that `appendUtf16` writes for it.
    for (std::size_t at = 0; at < utf8.size();) units += nextUtf8Character(utf8, at) >= 0x10000 ? 2 : 1;
    return units;
}

void appendUtf8(const std::u16string& wide, std::string& out) {
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = Replacement;
        }
        appendEncoded(c, out);
    }
}

std::vector<std::u16string> splitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> arguments;
    std::size_t at = 0;
    // Argument zero: the program's path, up to a blank or tab outside
    // quotes; a quote only begins or ends a quoted part, a backslash is
    // itself.
    std::u16string zero;
    for (bool quoted = false; at < line.size() && (quoted || !isBlank(line[at])); ++at) {
        if (line[at] == u'"') {
            quoted = !quoted;
        } else {
            zero.push_back(line[at]);
        }
    }
    // Added even when empty, so the result has at least one element, also for an empty line.
    arguments.push_back(zero);
    for (;;) {
        while (at < line.size() && isBlank(line[at])) ++at;
        if (at >= line.size()) break;
        std::u16string argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !isBlank(line[at]))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == u'\\') {
                ++backslashes;
                ++at;
            }
            if (at < line.size() && line[at] == u'"') {
                // Three backslashes and a quote give one backslash here and a literal quote below.
                argument.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    argument.push_back(u'"');
                } else if (quoted && at + 1 < line.size() && line[at + 1] == u'"') {
                    argument.push_back(u'"');  // two quotes in a quoted part: one
                    // Passes the first quote of the pair; the step below passes the second, and
                    // the quoted part stays open.
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                argument.append(backslashes, u'\\');
                // The backslashes may have run up to the end or to an unquoted blank, which must
                // not join the argument.
                if (at < line.size() && (quoted || !isBlank(line[at]))) argument.push_back(line[at++]);
            }
        }
        // An argument written as two quotes arrives here empty and is kept.
        arguments.push_back(argument);
    }
    return arguments;
}

}  // namespace fenmar
