#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fenmar {
namespace {

struct EncodingCase {
    const char* text;
    NameEncoding expected;
};

// ASCII and the ANSI code page stay with the "A" functions; only text that
// is valid UTF-8 and goes beyond ASCII is read as UTF-8.
const EncodingCase EncodingCases[] = {
    {"", NameEncoding::CodePage},
    {"orders.csv 0 20480", NameEncoding::CodePage},
    {"M\xC3\xA4rz.csv", NameEncoding::Utf8},                  // März, as Notepad saves it
    {"M\xE4rz.csv", NameEncoding::CodePage},                  // März in code page 1252
    {"\xCE\x94" "elta_*.log 2 10", NameEncoding::Utf8},       // Δelta
    {"\xF0\x9F\x93\x81.txt", NameEncoding::Utf8},             // U+1F4C1, four bytes
    {"\xC3\xA9t\xE9", NameEncoding::CodePage},                // one valid sequence, then a stray byte
    {"\xC0\xAF", NameEncoding::CodePage},                     // overlong '/'
    {"\xE0\x80\xAF", NameEncoding::CodePage},                 // overlong, three bytes
    {"\xED\xA0\x80", NameEncoding::CodePage},                 // a surrogate (U+D800)
    {"\xF4\x90\x80\x80", NameEncoding::CodePage},             // beyond U+10FFFF
    {"\xF5\x80\x80\x80", NameEncoding::CodePage},
    {"\xC3", NameEncoding::CodePage},                         // cut short
    {"\xE2\x82", NameEncoding::CodePage},
    {"\x80", NameEncoding::CodePage},                         // a lone continuation byte
    {"\xEF\xBB\xBF", NameEncoding::Utf8},                     // the byte order mark itself
};

TEST(Utf8Test, TellsWhichTextIsReadAsUtf8) {
    for (const EncodingCase& c : EncodingCases) {
        EXPECT_EQ(nameEncodingOf(c.text), c.expected) << c.text;
        EXPECT_EQ(isUtf8BeyondAscii(c.text), c.expected == NameEncoding::Utf8) << c.text;
    }
}

TEST(Utf8Test, ConvertsToUtf16AndCountsItsUnits) {
    std::u16string wide;
    appendUtf16("M\xC3\xA4rz \xCE\x94 \xE2\x82\xAC \xF0\x9F\x93\x81", wide);
    EXPECT_EQ(wide, std::u16string(u"M\u00e4rz \u0394 \u20ac \U0001F4C1"));
    EXPECT_EQ(utf16Length("M\xC3\xA4rz \xCE\x94 \xE2\x82\xAC \xF0\x9F\x93\x81"), wide.size());
    // 200 two-byte characters are 400 bytes but 200 characters of a name.
    std::string long_;
    for (int i = 0; i < 200; ++i) long_ += "\xC3\xA4";
    EXPECT_EQ(utf16Length(long_), 200u);
    // A byte that begins no sequence stands for one U+FFFD.
    wide.clear();
    appendUtf16("a\xFF" "b", wide);
    EXPECT_EQ(wide, std::u16string(u"a\ufffdb"));
}

TEST(Utf8Test, ConvertsFromUtf16) {
    std::string bytes;
    appendUtf8(u"M\u00e4rz \u0394 \U0001F4C1", bytes);
    EXPECT_EQ(bytes, "M\xC3\xA4rz \xCE\x94 \xF0\x9F\x93\x81");
    // A surrogate without its other half.
    bytes.clear();
    appendUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}, bytes);
    EXPECT_EQ(bytes, "a\xEF\xBF\xBD" "b");
    // The round trip of every UTF-8 case above that is valid.
    for (const EncodingCase& c : EncodingCases) {
        if (c.expected != NameEncoding::Utf8) continue;
        std::u16string wide;
        appendUtf16(c.text, wide);
        bytes.clear();
        appendUtf8(wide, bytes);
        EXPECT_EQ(bytes, c.text);
    }
}

struct SplitCase {
    const char16_t* line;
    std::vector<std::u16string> arguments;
};

// The C runtime's rules, and what a scheduled script hands over.
const SplitCase SplitCases[] = {
    {u"fenmar.exe", {u"fenmar.exe"}},
    {u"", {u""}},
    {u"\"C:\\Program Files\\fenmar.exe\" d:\\logs", {u"C:\\Program Files\\fenmar.exe", u"d:\\logs"}},
    // Argument zero knows no escapes: a backslash before its closing quote
    // stays; it ends at a blank outside quotes only.
    {u"\"C:\\Fenmar\\\" x", {u"C:\\Fenmar\\", u"x"}},
    {u"\"t.exe\"x y", {u"t.exex", u"y"}},
    {u"t\"x y\"z w", {u"tx yz", u"w"}},
    {u"f  a\tb   ", {u"f", u"a", u"b"}},
    {u"f \"D:\\my feeds\"", {u"f", u"D:\\my feeds"}},
    // A folder ending in a backslash, quoted: the backslash escapes the
    // quote, and the blanks after it are in the argument.
    {u"f \"D:\\feeds\\\"  ", {u"f", u"D:\\feeds\"  "}},
    // The same with the backslash doubled, as the daily script passes it.
    {u"f \"D:\\feeds\\\\\"", {u"f", u"D:\\feeds\\"}},
    {u"f \"D:\\\\\"", {u"f", u"D:\\"}},
    {u"f D:\\feeds\\", {u"f", u"D:\\feeds\\"}},
    {u"f a\\\\\\\"b", {u"f", u"a\\\"b"}},
    {u"f a\\\\\\b", {u"f", u"a\\\\\\b"}},
    {u"f \"a b\"c\" d\"", {u"f", u"a bc d"}},
    {u"f \"a\"\"b\"", {u"f", u"a\"b"}},
    {u"f \"\"", {u"f", u""}},
    {u"f \"\u0394elta\" \u00dcbergabe", {u"f", u"\u0394elta", u"\u00dcbergabe"}},
};

TEST(Utf8Test, SplitsTheCommandLineAsTheCRuntimeDoes) {
    int index = 0;
    for (const SplitCase& c : SplitCases) EXPECT_EQ(splitCommandLine(c.line), c.arguments) << "case " << index++;
}

}  // namespace
}  // namespace fenmar
