#include "watchlist/entry_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace fenmar {
namespace {

struct EntryCase {
    const char* line;
    EntryShape shape;
    const char* name;
    std::int32_t counter;
    std::uint64_t size;
};

const EntryCase EntryCases[] = {
    {"fileA.dat", EntryShape::NameOnly, "fileA.dat", -1, 0u},
    {"somefile_#.zip 2", EntryShape::NameAndCounter, "somefile_#.zip", 2, 0u},
    {"backup_#.zip 2 1048576", EntryShape::FullEntry, "backup_#.zip", 2, 1048576u},
    {"fileA.dat\t3\t120 extra", EntryShape::FullEntry, "fileA.dat", 3, 120u},
    {"  \tfileA.dat   7 \t 9  \t", EntryShape::FullEntry, "fileA.dat", 7, 9u},
    {"fileA.dat abc", EntryShape::NameOnly, "fileA.dat", -1, 0u},
    {"fileA.dat abc 5", EntryShape::NameOnly, "fileA.dat", -1, 0u},
    {"fileA.dat 3 xyz", EntryShape::NameAndCounter, "fileA.dat", 3, 0u},
    {"fileA.dat +3", EntryShape::NameAndCounter, "fileA.dat", 3, 0u},
    {"fileA.dat 3k", EntryShape::NameAndCounter, "fileA.dat", 3, 0u},
    {"fileA.dat - 5", EntryShape::NameOnly, "fileA.dat", -1, 0u},
    {"fileA.dat 3 +", EntryShape::NameAndCounter, "fileA.dat", 3, 0u},
    {"fileA.dat -4 4294967295", EntryShape::FullEntry, "fileA.dat", -4, 4294967295u},
    {"fileA.dat 0 3000000000", EntryShape::FullEntry, "fileA.dat", 0, 3000000000u},
    {"fileA.dat 0 -5", EntryShape::FullEntry, "fileA.dat", 0, 4294967291u},
    {"fileA.dat 2147483648 0", EntryShape::FullEntry, "fileA.dat", -2147483647 - 1, 0u},
    // A size of 4 GiB or more without a sign is read whole; the counter
    // still wraps at 32 bits.
    {"dump.sql 0 4294967296", EntryShape::FullEntry, "dump.sql", 0, 4294967296u},
    {"dump.sql 0 10737418240", EntryShape::FullEntry, "dump.sql", 0, 10737418240u},
    {"dump.sql 4 107374182400 extra", EntryShape::FullEntry, "dump.sql", 4, 107374182400u},
    {"dump.sql 0 18446744073709551615", EntryShape::FullEntry, "dump.sql", 0, 18446744073709551615u},
    {"dump.sql 0 +10737418240", EntryShape::FullEntry, "dump.sql", 0, 2147483648u},
    {"dump.sql 4294967296 0", EntryShape::FullEntry, "dump.sql", 0, 0u},
    {"fileA.dat 4294967295", EntryShape::NameAndCounter, "fileA.dat", -1, 0u},
    {"a;b 1", EntryShape::NameAndCounter, "a;b", 1, 0u},
    {"12 :34", EntryShape::NameOnly, "12", -1, 0u},
    {"3:4", EntryShape::NameOnly, "3:4", -1, 0u},
    {"PATH =d:\\logs", EntryShape::NameOnly, "PATH", -1, 0u},
    {"fileA.dat 3\r", EntryShape::NameAndCounter, "fileA.dat", 3, 0u},
    {"x\r", EntryShape::NameOnly, "x\r", -1, 0u},
};

TEST(ParseEntryLineTest, Shapes) {
    for (const EntryCase& c : EntryCases) {
        SCOPED_TRACE(c.line);
        WatchEntry entry;
        EXPECT_EQ(parseEntryLine(c.line, entry), c.shape);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.counter, c.counter);
        EXPECT_EQ(entry.size, c.size);
    }
}

TEST(ParseEntryLineTest, CommentsAndBlanks) {
    const char* lines[] = {"", " ", "\t", "  \t \t", ";", "; a comment", "  ;x", "\t;x", ";fileA.dat 1 2"};
    for (const char* line : lines) {
        WatchEntry entry;
        EXPECT_EQ(parseEntryLine(line, entry), EntryShape::CommentOrBlank) << '"' << line << '"';
    }
}

TEST(ParseEntryLineTest, ReusedRecordIsFilledAnew) {
    WatchEntry entry;
    ASSERT_EQ(parseEntryLine("first.dat 5 700", entry), EntryShape::FullEntry);
    ASSERT_EQ(parseEntryLine("second.dat", entry), EntryShape::NameOnly);
    EXPECT_EQ(entry.name, "second.dat");
    EXPECT_EQ(entry.counter, -1);
    EXPECT_EQ(entry.size, 0u);
    ASSERT_EQ(parseEntryLine("third.dat 2", entry), EntryShape::NameAndCounter);
    EXPECT_EQ(entry.size, 0u);
}

TEST(ParseEntryLineTest, KeepsLongNamesAndNulBytesWhole) {
    std::string name(1000, 'n');
    name[10] = '\0';
    std::string line = name + " 4 8";
    WatchEntry entry;
    ASSERT_EQ(parseEntryLine(line, entry), EntryShape::FullEntry);
    EXPECT_EQ(entry.name, name);
    EXPECT_EQ(entry.counter, 4);
    EXPECT_EQ(entry.size, 8u);
}

// What a hand-written entry loses when it is written back: everything
// after a second word that is no number, or the words after the third.
TEST(LostWordsTest, SecondWordNoNumberOrAFourthWord) {
    struct Case {
        const char* line;
        LostWords lost;
        const char* name;
        const char* word;
    };
    const Case cases[] = {
        {"monthly report.pdf", LostWords::AfterName, "monthly", "report.pdf"},
        {"monthly report.pdf 3 5", LostWords::AfterName, "monthly", "report.pdf"},
        {"a.log\t+", LostWords::AfterName, "a.log", "+"},
        {"a.log 0 10 extra", LostWords::AfterThird, "a.log", "extra"},
        {"  a.log\t0\tx\ty z", LostWords::AfterThird, "a.log", "y"},
        {"a.log", LostWords::None, "a.log", ""},
        {"a.log 3", LostWords::None, "a.log", ""},
        {"a.log -3 12 \t ", LostWords::None, "a.log", ""},
        {"a.log 3k", LostWords::None, "a.log", ""},  // read as the counter 3
        {"a.log 3 xyz", LostWords::None, "a.log", ""},
    };
    for (const Case& c : cases) {
        EntryLoss loss = lostWords(c.line);
        EXPECT_EQ(loss.lost, c.lost) << c.line;
        EXPECT_EQ(loss.name, c.name) << c.line;
        EXPECT_EQ(loss.word, c.word) << c.line;
    }
}

TEST(AppendEntryLineTest, WritesTheFourForms) {
    struct Case {
        const char* name;
        std::int32_t counter;
        bool withSize;
        std::uint64_t size;
        const char* line;
    };
    const Case cases[] = {
        {"orders.csv", 0, true, 20992, "orders.csv 0 20992"},            // found
        {"backup_#.zip", 3, true, 1048576, "backup_#.zip 3 1048576"},    // missed full entry
        {"legacy.dat", -5, false, 0, "legacy.dat -5"},                   // missed name and counter
        {"new_feed.txt", -1, false, 0, "new_feed.txt -1"},               // missed name only
        {"big.iso", 2, true, 3000000000u, "big.iso 2 3000000000"},       // size stays unsigned
        {"top.dat", std::numeric_limits<std::int32_t>::min(), true, 4294967295u, "top.dat -2147483648 4294967295"},
        {"dump.sql", 0, true, 107374182400u, "dump.sql 0 107374182400"},  // whole sizes of 4 GiB and more
        {"max.bin", -7, true, std::numeric_limits<std::uint64_t>::max(), "max.bin -7 18446744073709551615"},
        {"PATH=x", -1, false, 0, " PATH=x -1"},                          // stays an entry when read back
        {"path=/srv", 0, true, 7, " path=/srv 0 7"},
        {"PATHS=x", -1, false, 0, "PATHS=x -1"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendEntryLine(out, c.name, c.counter, c.withSize, c.size);
        EXPECT_EQ(out, c.line);
    }
}

}  // namespace
}  // namespace fenmar
