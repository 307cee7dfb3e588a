/*
 * Appends JSON objects straight to a caller's string, with no tree of values in between. The
 * constructor writes the opening brace and the type, each member after it begins with a comma
 * through key, and close adds the brace and the line feed. The destructor does not close the
 * object, so close has to be the last call.
 */
#include "text/json_text.h"

#include <algorithm>

#include "platform/utf8.h"
#include "text/decimal.h"

namespace fenmar {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr char HexDigits[] = "0123456789abcdef";

// The length of the valid UTF-8 sequence at the start of `bytes`, or 0:
// the platform's reading of UTF-8 (platform/utf8.h), which gives U+FFFD
// for a byte that begins no valid sequence, and a U+FFFD that is written
// out takes three bytes.
std::size_t sequenceLength(std::string_view bytes) {
    std::size_t at = 0;
    char32_t c = nextUtf8Character(bytes, at);
    if (c == 0xFFFD && at != 3) return 0;
    return at;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    // Valid with a byte of 0x80 or more, or ASCII alone.
    return isUtf8BeyondAscii(bytes) ||
           std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool appendJsonString(std::string& out, std::string_view bytes) {
    bool valid = true;
    out += '"';
    while (!bytes.empty()) {
        // A run of bytes that go as they are, in one piece.
        std::size_t plain = 0;
        while (plain < bytes.size()) {
            unsigned char b = static_cast<unsigned char>(bytes[plain]);
            if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') break;
            ++plain;
        }
        if (plain > 0) {
            out.append(bytes.data(), plain);
            bytes.remove_prefix(plain);
            continue;
        }
        unsigned char c = static_cast<unsigned char>(bytes.front());
        if (c >= 0x80) {
            std::size_t length = sequenceLength(bytes);
            if (length == 0) {
                valid = false;
                out.append(Replacement.data(), Replacement.size());
                // Only one byte is passed over, so the next one is judged afresh: E2 82 before an
                // "x" gives two U+FFFD and then the "x".
                length = 1;
            } else {
                out.append(bytes.data(), length);
            }
            bytes.remove_prefix(length);
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            switch (c) {
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    out += "\\u00";
                    out += HexDigits[c >> 4];
                    out += HexDigits[c & 0xF];
                    break;
            }
        } else {
            out += static_cast<char>(c);
        }
        bytes.remove_prefix(1);
    }
    out += '"';
    return valid;
}

JsonObject::JsonObject(std::string& out, std::string_view type, const Platform* platform)
    : out_(out), platform_(platform) {
    out_ += "{\"type\":";
    appendJsonString(out_, type);
}

// The comma is right even for the first member, because the constructor has already written
// "type". The name is not escaped, so it must hold no quote, backslash or control byte.
void JsonObject::key(std::string_view name) {
    out_ += ",\"";
    out_.append(name.data(), name.size());
    out_ += "\":";
}

void JsonObject::number(std::string_view name, std::uint64_t value, Presence presence) {
    if (value == 0 && presence == WhenSet) return;
    key(name);
    appendUnsigned(out_, value);
}

void JsonObject::signedNumber(std::string_view name, bool negative, std::uint64_t magnitude) {
    // Zero is left out whatever the sign, so "-0" is never written.
    if (magnitude == 0) return;
    key(name);
    if (negative) out_ += '-';
    appendUnsigned(out_, magnitude);
}

void JsonObject::flag(std::string_view name, bool value) {
    if (!value) return;
    key(name);
    out_ += "true";
}

void JsonObject::text(std::string_view name, std::string_view bytes, Presence presence) {
    if (bytes.empty() && presence == WhenSet) return;
    key(name);
    if (platform_ != nullptr && !isValidUtf8(bytes)) {
        std::string utf8;
        // The converted text is checked too. If the conversion fails or its result is not UTF-8,
        // the original bytes take the path below, with U+FFFD and the hex member.
        if (platform_->codePageToUtf8(bytes, utf8) && isValidUtf8(utf8)) {
            appendJsonString(out_, utf8);
            return;
        }
    }
    // The string is already written when the answer comes, so the hex member can simply follow it.
    // The hex is made from the original bytes: 64 E4 74 becomes "64e474".
    if (appendJsonString(out_, bytes)) return;
    out_ += ",\"";
    out_.append(name.data(), name.size());
    out_ += "_hex\":\"";
    for (char c : bytes) {
        unsigned char b = static_cast<unsigned char>(c);
        out_ += HexDigits[b >> 4];
        out_ += HexDigits[b & 0xF];
    }
    out_ += '"';
}

// The text ends right after the colon on return, so exactly one JSON value has to be appended
// before the next member or close.
std::string& JsonObject::value(std::string_view name) {
    key(name);
    return out_;
}

void JsonObject::close() { out_ += "}\n"; }

}  // namespace fenmar
