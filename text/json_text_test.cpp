/*
 * Checks the JSON text byte for byte, from the UTF-8 test through string escapes to whole objects.
 * Bytes that are not UTF-8 get the most attention: they are replaced and repeated in hex, or
 * converted where a platform with a code page is given.
 */
#include "text/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

// The overlong rows spell characters in more bytes than they need: C0 AF would decode to 0x2F, the
// slash, which has a form of one byte.
TEST(JsonTextTest, Utf8IsValidOnlyAsRfc3629Has) {
    struct Case {
        const char* what;
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"ASCII", "plain.log", true},
        {"two bytes", "M\xC3\xA4rz.csv", true},
        {"three bytes", "\xE2\x82\xAC", true},
        {"four bytes, the last code point", "\xF4\x8F\xBF\xBF", true},
        {"the ANSI code page", "M\xE4rz.csv", false},
        {"overlong two bytes", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"overlong four bytes", "\xF0\x80\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xE2\x82", false},
        {"a lone continuation byte", "\x80", false},
        {"NUL is a character", std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.what;
    }
}

TEST(JsonTextTest, StringsAreEscapedAndBadBytesReplaced) {
    struct Case {
        std::string bytes;
        std::string json;
        bool valid;
    };
    // The expected text includes the outer quotes. The control bytes without a short escape must
    // come out with lowercase hex digits.
    const Case cases[] = {
        {"a\"b\\c", "\"a\\\"b\\\\c\"", true},
        {"tab\tcr\rlf\n", "\"tab\\tcr\\rlf\\n\"", true},
        {std::string("\0\x1f\x7f", 3), "\"\\u0000\\u001f\\u007f\"", true},
        {"M\xC3\xA4rz", "\"M\xC3\xA4rz\"", true},
        {"M\xE4rz", "\"M\xEF\xBF\xBDrz\"", false},
        // Each byte of a sequence that is no character counts once.
        {"\xE2\x82x", "\"\xEF\xBF\xBD\xEF\xBF\xBDx\"", false},
    };
    for (const Case& c : cases) {
        std::string out;
        // The answer and the text are checked apart, because a string with bad bytes is still
        // written in full.
        EXPECT_EQ(appendJsonString(out, c.bytes), c.valid) << c.json;
        EXPECT_EQ(out, c.json);
    }
}

// The members are written in pairs, one that must appear and one that must not, so the expected
// line shows both what is kept and what is dropped.
TEST(JsonTextTest, ObjectsLeaveOutDefaultsAndKeepEveryByteOfABadName) {
    std::string out;
    JsonObject object(out, "entry");
    object.number("line", 0, JsonObject::Always);
    object.number("size", 0);
    object.number("big", 18446744073709551615ULL);
    object.signedNumber("change", true, 5);
    // The sign is set but the magnitude is 0, and the member is still left out.
    object.signedNumber("zero", true, 0);
    object.flag("found", false);
    object.flag("stale", true);
    object.text("path", "", JsonObject::Always);
    object.text("name", "");
    // No platform was given to this object, so the byte E4 cannot be converted and the hex member
    // has to follow.
    object.text("base", "d\xE4t");
    object.close();
    EXPECT_EQ(out,
              "{\"type\":\"entry\",\"line\":0,\"big\":18446744073709551615,\"change\":-5,\"stale\":true,"
              "\"path\":\"\",\"base\":\"d\xEF\xBF\xBDt\",\"base_hex\":\"64e474\"}\n");
}

// Where names are read in a code page (Windows), a name that is not UTF-8
// is converted from it, and needs no bytes beside it; valid UTF-8 is never
// converted.
TEST(JsonTextTest, NamesInACodePageAreConverted) {
    // Reads every byte as the code point of the same number, so each conversion succeeds.
    class Latin1Platform final : public FakePlatform {
    public:
        bool codePageToUtf8(std::string_view bytes, std::string& utf8) const override {
            utf8.clear();
            for (char c : bytes) {
                unsigned char b = static_cast<unsigned char>(c);
                if (b < 0x80) {
                    utf8 += c;
                } else {
                    // Code points from 0x80 to 0xFF take two bytes in UTF-8. For E4 the top two
                    // bits give C3 and the low six give A4.
                    utf8 += static_cast<char>(0xC0 | (b >> 6));
                    utf8 += static_cast<char>(0x80 | (b & 0x3F));
                }
            }
            return true;
        }
    };
    Latin1Platform windows;
    FakePlatform posix;
    struct Case {
        const Platform* platform;
        std::string name;
        std::string json;
    };
    // The second row holds C3 A4, which is valid already; converting it would turn each of the two
    // bytes into a character of its own.
    const Case cases[] = {
        {&windows, "M\xE4rz", "\"name\":\"M\xC3\xA4rz\""},
        {&windows, "M\xC3\xA4rz", "\"name\":\"M\xC3\xA4rz\""},
        {&posix, "M\xE4rz", "\"name\":\"M\xEF\xBF\xBDrz\",\"name_hex\":\"4de4727a\""},
    };
    for (const Case& c : cases) {
        std::string out;
        JsonObject object(out, "entry", c.platform);
        object.text("name", c.name);
        object.close();
        EXPECT_EQ(out, "{\"type\":\"entry\"," + c.json + "}\n");
    }
}

}  // namespace
}  // namespace fenmar
