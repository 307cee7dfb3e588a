/*
 * Reads and writes text files through one fixed buffer on each side. Unread input lies between
 * begin_ and end_; readLine takes lines from there and refills only when nothing is left,
 * gathering a line that crosses a fill in the caller's string. Output collects in buffer_ until a
 * piece does not fit, and drain then hands it to the file. Both classes remember a failure in
 * failed_.
 */
#include "text/text_file.h"

#include <cstring>

#include "text/crlf.h"

namespace fenmar {

namespace {
constexpr char EndOfFileByte = 0x1A;
}

bool LineReader::refill() {
    // Both states are final: the file is not asked again, so later calls give the same answer.
    if (atEnd_ || failed_) return false;
    long got = file_.read(buffer_, BufferSize);
    if (got < 0) {
        failed_ = true;
        return false;
    }
    if (got == 0) {
        atEnd_ = true;
        return false;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
}

bool LineReader::skipByteOrderMark() {
    // The file may come in pieces smaller than the mark.
    while (end_ - begin_ < ByteOrderMark.size() && !atEnd_ && !failed_) {
        // New bytes go behind those already held and begin_ stays, so when there is no mark
        // readLine still gets every byte.
        long got = file_.read(buffer_ + end_, BufferSize - end_);
        if (got < 0) {
            failed_ = true;
        } else if (got == 0) {
            atEnd_ = true;
        } else {
            end_ += static_cast<std::size_t>(got);
        }
    }
    if (end_ - begin_ < ByteOrderMark.size() ||
        std::memcmp(buffer_ + begin_, ByteOrderMark.data(), ByteOrderMark.size()) != 0) {
        return false;
    }
    begin_ += ByteOrderMark.size();
    return true;
}

ReadOutcome LineReader::readLine(std::string_view& line, std::string& room) {
    room.clear();
    bool inRoom = false;  // the line began before the buffer was filled last
    bool tookAny = false;
    for (;;) {
        if (begin_ == end_ && !refill()) {
            if (failed_) return ReadOutcome::ReadFailed;
            // What has gathered is the last line. No LF follows it, so a CR at its end is kept.
            line = room;
            return tookAny ? ReadOutcome::LineRead : ReadOutcome::ListEnded;
        }
        const char* start = buffer_ + begin_;
        std::size_t available = end_ - begin_;
        const void* feed = std::memchr(start, '\n', available);
        std::size_t span = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - start) : available;
        // The search covers only this line, so a Ctrl-Z further on does not cut off the lines
        // before it.
        if (const void* stop = std::memchr(start, EndOfFileByte, span)) {
            // Ctrl-Z ends the file: what came before it is the last line.
            // The buffer is not filled again, so the view holds.
            std::size_t kept = static_cast<std::size_t>(static_cast<const char*>(stop) - start);
            line = std::string_view(start, kept);
            if (inRoom) line = room.append(start, kept);
            tookAny = tookAny || kept > 0;
            atEnd_ = true;
            begin_ = end_ = 0;
            return tookAny ? ReadOutcome::LineRead : ReadOutcome::ListEnded;
        }
        if (feed) {
            begin_ += span + 1;
            line = std::string_view(start, span);
            if (inRoom) line = room.append(start, span);
            // Tested on the joined line, so a CR that ended the previous fill is dropped too. Only
            // one goes: CR CR LF leaves a CR.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            return ReadOutcome::LineRead;
        }
        // The rest of the buffer begins the line: kept, as the buffer is
        // filled again.
        room.append(start, span);
        inRoom = true;
        tookAny = tookAny || span > 0;
        begin_ = end_;
    }
}

void TextWriter::put(const char* data, std::size_t size) {
    if (file_ == nullptr || failed_) return;
    // With 65530 bytes held, 6 more still fit, while 7 empty the buffer first.
    if (size > BufferSize - used_) {
        if (!drain()) return;
        // The buffer has just been drained, so writing past it keeps the bytes in order.
        if (size >= BufferSize) {
            if (!file_->write(data, size)) failed_ = true;
            return;
        }
    }
    std::memcpy(buffer_ + used_, data, size);
    used_ += size;
}

bool TextWriter::drain() {
    if (used_ > 0 && !file_->write(buffer_, used_)) failed_ = true;
    used_ = 0;
    return !failed_;
}

void TextWriter::write(std::string_view text) {
    putWithCrLf(text, [this](const char* data, std::size_t size) { put(data, size); });
}

void TextWriter::writeLine(std::string_view line) {
    put(line.data(), line.size());
    put("\r\n", 2);
}

bool TextWriter::finish() {
    if (file_ == nullptr) return false;
    bool sound = !failed_ && drain();
    // The calls stand before the &&, so sync and close run even after a failure. The other way
    // round, a failed write would leave the file open.
    sound = file_->sync() && sound;
    sound = file_->close() && sound;
    // A second finish answers false, and later writes are dropped.
    file_ = nullptr;
    return sound;
}

}  // namespace fenmar
