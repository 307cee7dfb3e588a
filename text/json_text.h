// JSON Lines as the program writes them: one object per line, its keys in
// the order written, LF at its end.
//
// Every object opens with its "type". A value is written only when it is
// not its default (0, false, an empty string, no time), unless the caller
// says it always is; so one result has one encoding, and a million lines
// of defaults cost nothing. Strings are bytes: valid UTF-8 (RFC 3629: no
// overlong form, no surrogate, nothing above U+10FFFF) is written as it
// is (the same test of UTF-8 as names get on Windows, platform/utf8.h),
// with the escapes JSON requires; anything else has each bad byte
// written as U+FFFD and a sibling key "<key>_hex" that holds every byte of
// the value in hexadecimal, so that no byte is lost; where the platform
// reads names in a code page (Windows), such a value is converted from it
// instead.
#ifndef FENMAR_TEXT_JSON_TEXT_H
#define FENMAR_TEXT_JSON_TEXT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace fenmar {

// Whether `bytes` is valid UTF-8, as the platform tells it (platform/utf8.h).
bool isValidUtf8(std::string_view bytes);

// Appends `bytes` as a JSON string, quotes included: valid UTF-8 as it
// is, each byte of an invalid sequence as U+FFFD. Answers whether every
// byte was valid.
bool appendJsonString(std::string& out, std::string_view bytes);

class JsonObject {
public:
    // Whether a value is written also when it is its default.
    enum Presence { WhenSet, Always };

    // Opens the object with its "type". `platform`, where given, converts
    // strings that are not UTF-8 from its code page.
    JsonObject(std::string& out, std::string_view type, const Platform* platform = nullptr);
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    void number(std::string_view key, std::uint64_t value, Presence presence = WhenSet);
    void signedNumber(std::string_view key, bool negative, std::uint64_t magnitude);
    void flag(std::string_view key, bool value);
    // A string of bytes, with its "<key>_hex" where they are not UTF-8.
    void text(std::string_view key, std::string_view bytes, Presence presence = WhenSet);
    // Writes `key` and answers where its value goes: the caller appends
    // the JSON of the value there (a quoted time, say).
    std::string& value(std::string_view key);
    // Ends the object and its line.
    void close();

private:
    void key(std::string_view name);
    std::string& out_;
    const Platform* platform_;
};

}  // namespace fenmar

#endif
