/*
 * Replays a marked range of the buffered streams into their sinks, one stream after another, with
 * each flush at the byte count where it was recorded.
 */
#include "app/outputs.h"

namespace fenmar {

void deliver(const Outputs& outputs, const Outputs::Mark& from, const Outputs::Mark& to, const Sinks& sinks) {
    for (std::size_t i = 0; i < StreamCount; ++i) {
        Sink* sink = sinks[i];
        if (sink == nullptr) continue;
        Stream stream = static_cast<Stream>(i);
        std::string_view bytes(outputs.bytes(stream));
        const std::vector<std::size_t>& flushes = outputs.flushes(stream);
        std::size_t at = from.bytes[i];
        for (std::size_t f = from.flushes[i]; f < to.flushes[i]; ++f) {
            // Flushes at the same place write once: six bytes with flushes at 3 and 3 give three
            // bytes, two flushes, then three bytes.
            if (flushes[f] > at) sink->write(bytes.substr(at, flushes[f] - at));
            sink->flush();
            at = flushes[f];
        }
        if (to.bytes[i] > at) sink->write(bytes.substr(at, to.bytes[i] - at));
    }
}

void ConsoleSink::write(std::string_view bytes) {
    if (std::streambuf* buffer = console_.rdbuf()) {
        buffer->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

}  // namespace fenmar
