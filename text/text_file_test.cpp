/*
 * Runs LineReader and TextWriter over an in-memory fake platform that can deliver input in small
 * chunks and fail reads, writes, sync or close on demand. The reader tests go through readAll,
 * which collects the lines and the final outcome; the writer tests use WriterFixture and look at
 * the stored bytes and the recorded calls. Most inputs are chosen so that a line, a break or a
 * failure falls on a buffer boundary.
 */
#include "text/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

using namespace std::string_literals;

// What a whole read gave: the lines, and the outcome that ended it, which is either ListEnded or
// ReadFailed.
struct Reading {
    std::vector<std::string> lines;
    ReadOutcome last = ReadOutcome::LineRead;
};

// Reads the whole file "list" of `platform` line by line.
Reading readAll(FakePlatform& platform) {
    std::unique_ptr<InputFile> file = platform.openForReading("list");
    auto reader = std::make_unique<LineReader>(*file);
    Reading reading;
    std::string_view line;
    std::string room;
    while ((reading.last = reader->readLine(line, room)) == ReadOutcome::LineRead) {
        // The line is copied, because the view holds only until the next readLine.
        reading.lines.push_back(std::string(line));
    }
    // The end, or the failure, stays.
    EXPECT_EQ(reader->readLine(line, room), reading.last);
    return reading;
}

// Sets up a fresh platform whose reads give at most chunk bytes, so the same contents can be cut
// at different places.
Reading readAll(const std::string& contents, std::size_t chunk) {
    FakePlatform platform;
    platform.files["list"] = contents;
    platform.readChunk = chunk;
    return readAll(platform);
}

struct ReadCase {
    const char* what;
    std::string contents;
    std::vector<std::string> lines;
};

// The expected lines do not depend on the chunk size. A break at the end of the contents opens no
// further empty line, and a Ctrl-Z directly after a break does not either.
const ReadCase ReadCases[] = {
    {"CR LF", "a\r\nbb\r\n", {"a", "bb"}},
    {"lone LF", "a\nbb\n", {"a", "bb"}},
    {"mixed breaks", "a\r\nb\nc\r\n", {"a", "b", "c"}},
    {"empty lines", "\n\r\n\n", {"", "", ""}},
    {"lone CR kept", "a\rb\r\n", {"a\rb"}},
    {"CR before CR LF", "a\r\r\n", {"a\r"}},
    {"CR as a whole line", "\r\r\n", {"\r"}},
    {"CR before the end kept", "a\r\nb\r", {"a", "b\r"}},
    {"last line without a break", "a\nlast", {"a", "last"}},
    {"empty file", "", {}},
    {"Ctrl-Z ends the file", "a\nb\x1a" "c\nd\n", {"a", "b"}},
    {"Ctrl-Z after a break", "a\n\x1a" "b\n", {"a"}},
    {"Ctrl-Z first", "\x1a" "a\n", {}},
    {"Ctrl-Z after CR", "a\r\x1a", {"a\r"}},
    {"NUL bytes kept", "a\0b\n\0\n"s, {"a\0b"s, "\0"s}},
    {"control bytes kept", "\t\v\f x\n", {"\t\v\f x"}},
};

TEST(LineReaderTest, LineRulesAtEveryChunkSize) {
    for (const ReadCase& c : ReadCases) {
        // The chunks run from single bytes up to more than the whole contents, so every break is
        // split between two reads at least once and also arrives in one piece. For empty contents
        // the loop still runs once, with chunk 1.
        for (std::size_t chunk = 1; chunk <= c.contents.size() + 1; ++chunk) {
            SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk));
            Reading reading = readAll(c.contents, chunk);
            EXPECT_EQ(reading.lines, c.lines);
            EXPECT_EQ(reading.last, ReadOutcome::ListEnded);
        }
    }
}

TEST(LineReaderTest, LongLinesAreReadWhole) {
    std::string line256(256, 'a');
    std::string line255(255, 'b');
    std::string huge(100000, 'c');
    // This CR lies inside the line and beyond its first 65536 bytes, so it must survive the
    // gathering of the line over several fills.
    huge[70000] = '\r';
    // Read in large chunks, the CR of this line ends the reader's own
    // 64 KiB buffer and its LF begins the next fill.
    std::string splitBreak(65535, 'd');
    // The last line has no break after it, so the long line is also read up to the end of the
    // file.
    std::string contents = splitBreak + "\r\n" + line256 + "\r\n" + line255 + "\n" + huge + "\r\n" + huge;
    // The largest chunk is above the reader's 64 KiB buffer, so there the buffer itself sets the
    // size of a read.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{255}, std::size_t{4096}, std::size_t{1} << 20}) {
        SCOPED_TRACE(chunk);
        Reading reading = readAll(contents, chunk);
        ASSERT_EQ(reading.lines.size(), 5u);
        // Compared without printing: a failure would show 100000 bytes.
        EXPECT_TRUE(reading.lines[0] == splitBreak);
        EXPECT_EQ(reading.lines[1], line256);
        EXPECT_EQ(reading.lines[2], line255);
        EXPECT_TRUE(reading.lines[3] == huge);
        EXPECT_TRUE(reading.lines[4] == huge);
        EXPECT_EQ(reading.last, ReadOutcome::ListEnded);
    }
}

// A read error has to stay distinct from the end of the file, or a list cut short would pass for a
// complete one.
TEST(LineReaderTest, ReadErrorIsNeverAnEnd) {
    const std::string contents = "abc\r\ndef\r\nghi\r\n";
    struct ErrorCase {
        long failAfter;
        std::vector<std::string> lines;
    };
    // A line cut short by the error is not given.
    const ErrorCase cases[] = {
        {0, {}},
        {3, {}},
        {5, {"abc"}},
        {7, {"abc"}},
        {static_cast<long>(contents.size()), {"abc", "def", "ghi"}},
    };
    for (const ErrorCase& c : cases) {
        for (std::size_t chunk : {std::size_t{1}, std::size_t{4}, std::size_t{4096}}) {
            SCOPED_TRACE("fail after " + std::to_string(c.failAfter) + ", chunk " + std::to_string(chunk));
            FakePlatform platform;
            platform.files["list"] = contents;
            platform.readChunk = chunk;
            platform.failReadsAfter["list"] = c.failAfter;
            Reading reading = readAll(platform);
            EXPECT_EQ(reading.lines, c.lines);
            EXPECT_EQ(reading.last, ReadOutcome::ReadFailed);
        }
    }
}

// The extra readLine at the end of readAll matters here: if the reader asked the file again after
// the Ctrl-Z, the outcome would change to ReadFailed.
TEST(LineReaderTest, NothingIsReadAfterCtrlZ) {
    FakePlatform platform;
    platform.files["list"] = "a\n\x1a" "b\n";
    platform.readChunk = 1;
    platform.failReadsAfter["list"] = 3;  // a read past the Ctrl-Z would fail
    Reading reading = readAll(platform);
    EXPECT_EQ(reading.lines, std::vector<std::string>{"a"});
    EXPECT_EQ(reading.last, ReadOutcome::ListEnded);
}

// A writer over the fake file "out".
struct WriterFixture {
    // The faults are set before the file is opened. Without an argument the defaults of
    // WriteFaults apply.
    explicit WriterFixture(FakePlatform::WriteFaults faults = {}) {
        platform.writeFaults["out"] = faults;
        file = platform.openForWriting("out");
        writer = std::make_unique<TextWriter>(file.get());
    }
    // Exactly one close is wanted, so a file closed twice fails this as well as one left open.
    bool closed() const {
        return std::count(platform.calls.begin(), platform.calls.end(), "close out") == 1;
    }
    // Members are destroyed in reverse order: the writer goes first, then the file it points to,
    // then the platform.
    FakePlatform platform;
    std::unique_ptr<OutputFile> file;
    std::unique_ptr<TextWriter> writer;
};

TEST(TextWriterTest, WritesEveryBreakAsCrLf) {
    WriterFixture f;
    f.writer->write("header\n\nsecond\n");
    f.writer->writeLine("entry 0 12");
    f.writer->writeLine("");
    f.writer->writeLine("lone\rCR and \0NUL"s);
    f.writer->write("no break");
    ASSERT_TRUE(f.writer->finish());
    // Each line feed given to write and each writeLine ends in CR LF, while the lone CR and the
    // NUL are stored unchanged.
    EXPECT_EQ(f.platform.files["out"], "header\r\n\r\nsecond\r\nentry 0 12\r\n\r\nlone\rCR and \0NUL\r\nno break"s);
    auto sync = std::find(f.platform.calls.begin(), f.platform.calls.end(), "sync out");
    auto close = std::find(f.platform.calls.begin(), f.platform.calls.end(), "close out");
    // If no sync was recorded, sync is the end iterator, which is never below close, so this fails
    // then too.
    EXPECT_LT(sync, close);
    EXPECT_NE(close, f.platform.calls.end());
}

// The huge line is larger than the writer's buffer and comes four times, each time with short
// lines still waiting. They have to reach the file before it, or the order breaks.
TEST(TextWriterTest, LongAndManyLinesAreWrittenIntact) {
    WriterFixture f;
    std::string huge(200000, 'h');
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        std::string line = "entry" + std::to_string(i) + " 0 " + std::to_string(i * 7);
        f.writer->writeLine(line);
        expected += line + "\r\n";
        if (i % 5000 == 0) {
            f.writer->writeLine(huge);
            expected += huge + "\r\n";
        }
    }
    ASSERT_TRUE(f.writer->finish());
    EXPECT_TRUE(f.platform.files["out"] == expected);
}

TEST(TextWriterTest, EveryFailureMakesFinishFalse) {
    struct FaultCase {
        const char* what;
        FakePlatform::WriteFaults faults;
        std::size_t lineLength;
    };
    // Lines of 10 give 1200 bytes in all, which fit the buffer, so the first write happens in
    // finish. Lines of 1000 take 1002 bytes each: 65 of them, 65130 bytes, go out in the first
    // write, and the limit of 70000 is passed only by the rest.
    const FaultCase cases[] = {
        {"write fails when the buffer is emptied", {3, false, false}, 10},
        {"write of a line larger than the buffer fails", {3, false, false}, 100000},
        {"write fails after the first buffer", {70000, false, false}, 1000},
        {"sync fails", {-1, true, false}, 10},
        {"close fails", {-1, false, true}, 10},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        WriterFixture f(c.faults);
        for (int i = 0; i < 100; ++i) f.writer->writeLine(std::string(c.lineLength, 'x'));
        EXPECT_FALSE(f.writer->finish());
        // The file must be closed even when a write or the sync has failed.
        EXPECT_TRUE(f.closed());
    }
    // A text larger than the buffer goes straight to the file, and is the
    // last write before finish.
    WriterFixture f({3, false, false});
    f.writer->write(std::string(100000, 'x'));
    EXPECT_FALSE(f.writer->finish());
}

TEST(TextWriterTest, WriterWithoutFileStoresNothingAndFails) {
    TextWriter writer(nullptr);
    writer.write("text\n");
    // A line of this size would skip the buffer and go straight to the file, so it shows that the
    // missing file is checked before that.
    writer.writeLine(std::string(100000, 'x'));
    EXPECT_FALSE(writer.finish());
}

TEST(TextWriterTest, FinishesOnlyOnce) {
    WriterFixture f;
    f.writer->writeLine("a");
    ASSERT_TRUE(f.writer->finish());
    // The first finish has let go of the file, so this one fails without closing it again.
    EXPECT_FALSE(f.writer->finish());
    EXPECT_TRUE(f.closed());
}

}  // namespace
}  // namespace fenmar
