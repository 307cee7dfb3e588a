// The text-file rules that every file of a run follows, the same on every
// platform: on reading, LF ends a line and a CR directly before it is
// dropped, any other CR is an ordinary byte, and byte 0x1A ends the file;
// on writing, every line break is stored as CR LF.
#ifndef FENMAR_TEXT_TEXT_FILE_H
#define FENMAR_TEXT_TEXT_FILE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace fenmar {

enum class ReadOutcome {
    LineRead,    // a line, possibly empty, is in the buffer
    ListEnded,   // the end of the file (or a Ctrl-Z) was met before any byte
    ReadFailed,  // the file reported a read error
};

// The UTF-8 byte order mark that some editors put at the start of a file.
constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// Reads a file line by line through a buffer of its own. Lines are read
// whole, however long they are.
class LineReader {
public:
    explicit LineReader(InputFile& file) : file_(file) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Before the first line: skips a byte order mark at the very start of
    // the file and answers whether there was one.
    bool skipByteOrderMark();

    // Reads the next line: `line` views it in the reader's own buffer when
    // it lies there whole (the common case: no copy), else in `room` (its
    // capacity is reused). The view holds until the next call.
    ReadOutcome readLine(std::string_view& line, std::string& room);

private:
    bool refill();

    static constexpr std::size_t BufferSize = 64 * 1024;
    InputFile& file_;
    char buffer_[BufferSize];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool atEnd_ = false;
    bool failed_ = false;
};

// Writes a text file through a buffer of its own. A writer without a file
// (one that could not be created) accepts everything and stores nothing.
// After the first failed write nothing more is written, and `finish`
// reports the failure.
class TextWriter {
public:
    explicit TextWriter(OutputFile* file) : file_(file) {}
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // Writes `text`, storing each "\n" in it as CR LF.
    void write(std::string_view text);
    // Writes `line` as it is (it holds no LF) and then a line break.
    void writeLine(std::string_view line);
    // Writes `bytes` as they are: text whose line breaks are CR LF already.
    void writeBytes(std::string_view bytes) { put(bytes.data(), bytes.size()); }

    // Empties the buffer, syncs the file to disk and closes it. True only
    // when the file exists and every write, the sync and the close worked.
    bool finish();

private:
    void put(const char* data, std::size_t size);
    bool drain();

    static constexpr std::size_t BufferSize = 64 * 1024;
    OutputFile* file_;
    char buffer_[BufferSize];
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace fenmar

#endif
