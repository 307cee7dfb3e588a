// The one way a line break is stored in the files of a run: every "\n"
// of a text becomes the two bytes CR LF.
#ifndef FENMAR_TEXT_CRLF_H
#define FENMAR_TEXT_CRLF_H

#include <cstddef>
#include <string>
#include <string_view>

namespace fenmar {

// Hands `text` to `put(data, size)` in pieces, each "\n" in it as CR LF.
template <typename Put>
void putWithCrLf(std::string_view text, Put&& put) {
    while (!text.empty()) {
        std::size_t feed = text.find('\n');
        if (feed == std::string_view::npos) {
            put(text.data(), text.size());
            return;
        }
        put(text.data(), feed);
        put("\r\n", 2);
        text.remove_prefix(feed + 1);
    }
}

// Appends `text` to `out` with each "\n" as CR LF.
inline void appendWithCrLf(std::string& out, std::string_view text) {
    putWithCrLf(text, [&out](const char* data, std::size_t size) { out.append(data, size); });
}

// Appends `line` (which holds no "\n") and a line break.
inline void appendLine(std::string& out, std::string_view line) {
    out.append(line.data(), line.size());
    out.append("\r\n", 2);
}

}  // namespace fenmar

#endif
