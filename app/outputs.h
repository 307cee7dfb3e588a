// What lines of the list give to the run's outputs, as one value.
//
// Every output of a run is a stream: the console, the new list, the text
// report, the JSON report. A chunk (app/chunk.h), and the loop for the
// few bytes that are its own (the byte order mark, the report's header,
// the stamp line, the JSON report's first and last lines), write into an
// `Outputs`: for each stream its bytes and the places where it is flushed
// (after that many bytes). A mark taken before a line and a rollback to it
// take back everything the line wrote, in every stream at once.
//
// Bytes reach the outputs by one road only: the loop copies each value out
// in list order through `deliver`, which hands every stream to its sink
// (the console, a file's writer; none for a stream the run drops). Adding
// an output is one more stream here, the formatter that fills it, and the
// sink that the run gives it.
#ifndef FENMAR_APP_OUTPUTS_H
#define FENMAR_APP_OUTPUTS_H

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "text/text_file.h"

namespace fenmar {

enum class Stream : std::size_t {
    Console,     // progress lines and messages; LF line ends, the console's own
    NewList,     // the rewritten watch list; lines end in CR LF
    Report,      // the text report; lines end in CR LF
    JsonReport,  // the JSON report; one object per line, LF line ends
};
constexpr std::size_t StreamCount = 4;

constexpr std::size_t indexOf(Stream stream) { return static_cast<std::size_t>(stream); }

// Which streams someone wants: a stream nobody takes is not formatted.
class StreamSet {
public:
    static constexpr StreamSet all() { return StreamSet((1u << StreamCount) - 1); }
    constexpr StreamSet() = default;
    constexpr StreamSet with(Stream stream) const { return StreamSet(bits_ | (1u << indexOf(stream))); }
    constexpr bool has(Stream stream) const { return (bits_ & (1u << indexOf(stream))) != 0; }

private:
    constexpr explicit StreamSet(unsigned bits) : bits_(bits) {}
    unsigned bits_ = 0;
};

class Outputs {
public:
    // Where every stream stood at one moment.
    struct Mark {
        std::array<std::size_t, StreamCount> bytes{};
        std::array<std::size_t, StreamCount> flushes{};
    };

    std::string& operator[](Stream stream) { return streams_[indexOf(stream)].bytes; }
    const std::string& bytes(Stream stream) const { return streams_[indexOf(stream)].bytes; }
    // Places where `stream` is flushed: after that many of its bytes.
    const std::vector<std::size_t>& flushes(Stream stream) const { return streams_[indexOf(stream)].flushes; }
    // The stream is flushed after what it holds now.
    void flush(Stream stream) {
        Bytes& s = streams_[indexOf(stream)];
        s.flushes.push_back(s.bytes.size());
    }

    Mark mark() const {
        Mark now;
        for (std::size_t i = 0; i < StreamCount; ++i) {
            now.bytes[i] = streams_[i].bytes.size();
            now.flushes[i] = streams_[i].flushes.size();
        }
        return now;
    }
    // Takes back everything written since `mark`, in every stream.
    void rollback(const Mark& mark) {
        for (std::size_t i = 0; i < StreamCount; ++i) {
            streams_[i].bytes.resize(mark.bytes[i]);
            streams_[i].flushes.resize(mark.flushes[i]);
        }
    }
    // Empties every stream; their room stays.
    void clear() { rollback(Mark{}); }
    std::size_t size() const {
        std::size_t all = 0;
        for (const Bytes& s : streams_) all += s.bytes.size();
        return all;
    }

private:
    struct Bytes {
        std::string bytes;
        std::vector<std::size_t> flushes;
    };
    std::array<Bytes, StreamCount> streams_;
};

// Where a stream's bytes go.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual void flush() {}
};

// Every stream's sink; null for a stream that goes nowhere.
using Sinks = std::array<Sink*, StreamCount>;

// Hands to the sinks what `outputs` holds between `from` and `to`, each
// stream with its flushes.
void deliver(const Outputs& outputs, const Outputs::Mark& from, const Outputs::Mark& to, const Sinks& sinks);
inline void deliver(const Outputs& outputs, const Sinks& sinks) {
    deliver(outputs, Outputs::Mark{}, outputs.mark(), sinks);
}

// The console: straight into the stream's buffer (the progress texts are
// the bulk of the console output, and the stream's sentry would cost more
// than the copy); flushes through the stream.
class ConsoleSink final : public Sink {
public:
    explicit ConsoleSink(std::ostream& console) : console_(console) {}
    void write(std::string_view bytes) override;
    void flush() override { console_.flush(); }

private:
    std::ostream& console_;
};

// A file of the run, through its writer; the bytes are the file's as they
// are (line breaks included).
class WriterSink final : public Sink {
public:
    explicit WriterSink(TextWriter& writer) : writer_(writer) {}
    void write(std::string_view bytes) override { writer_.writeBytes(bytes); }

private:
    TextWriter& writer_;
};

}  // namespace fenmar

#endif
