#include "watchlist/entry_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace fenmar {
namespace {

struct EntryCase {
    const char* line;
    EntryShape shape;
    const char* name;
    std::int32_t counter;
    std::uint32_t size;
};

const EntryCase EntryCases[] = {
    {"fileA.dat", NameOnly, "fileA.dat", -1, 0u},
    {"somefile_#.zip 2", NameAndCounter, "somefile_#.zip", 2, 0u},
    {"backup_#.zip 2 1048576", FullEntry, "backup_#.zip", 2, 1048576u},
    {"fileA.dat\t3\t120 extra", FullEntry, "fileA.dat", 3, 120u},
    {"  \tfileA.dat   7 \t 9  \t", FullEntry, "fileA.dat", 7, 9u},
    {"fileA.dat abc", NameOnly, "fileA.dat", -1, 0u},
    {"fileA.dat abc 5", NameOnly, "fileA.dat", -1, 0u},
    {"fileA.dat 3 xyz", NameAndCounter, "fileA.dat", 3, 0u},
    {"fileA.dat +3", NameAndCounter, "fileA.dat", 3, 0u},
    {"fileA.dat 3k", NameAndCounter, "fileA.dat", 3, 0u},
    {"fileA.dat - 5", NameOnly, "fileA.dat", -1, 0u},
    {"fileA.dat 3 +", NameAndCounter, "fileA.dat", 3, 0u},
    {"fileA.dat -4 4294967295", FullEntry, "fileA.dat", -4, 4294967295u},
    {"fileA.dat 0 3000000000", FullEntry, "fileA.dat", 0, 3000000000u},
    {"fileA.dat 0 -5", FullEntry, "fileA.dat", 0, 4294967291u},
    {"fileA.dat 2147483648 0", FullEntry, "fileA.dat", -2147483647 - 1, 0u},
    {"fileA.dat 4294967295", NameAndCounter, "fileA.dat", -1, 0u},
    {"a;b 1", NameAndCounter, "a;b", 1, 0u},
    {"12 :34", NameOnly, "12", -1, 0u},
    {"3:4", NameOnly, "3:4", -1, 0u},
    {"PATH =d:\\logs", NameOnly, "PATH", -1, 0u},
    {"fileA.dat 3\r", NameAndCounter, "fileA.dat", 3, 0u},
    {"x\r", NameOnly, "x\r", -1, 0u},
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
        EXPECT_EQ(parseEntryLine(line, entry), CommentOrBlank) << '"' << line << '"';
    }
}

TEST(ParseEntryLineTest, ReusedRecordIsFilledAnew) {
    WatchEntry entry;
    ASSERT_EQ(parseEntryLine("first.dat 5 700", entry), FullEntry);
    ASSERT_EQ(parseEntryLine("second.dat", entry), NameOnly);
    EXPECT_EQ(entry.name, "second.dat");
    EXPECT_EQ(entry.counter, -1);
    EXPECT_EQ(entry.size, 0u);
    ASSERT_EQ(parseEntryLine("third.dat 2", entry), NameAndCounter);
    EXPECT_EQ(entry.size, 0u);
}

TEST(ParseEntryLineTest, KeepsLongNamesAndNulBytesWhole) {
    std::string name(1000, 'n');
    name[10] = '\0';
    std::string line = name + " 4 8";
    WatchEntry entry;
    ASSERT_EQ(parseEntryLine(line, entry), FullEntry);
    EXPECT_EQ(entry.name, name);
    EXPECT_EQ(entry.counter, 4);
    EXPECT_EQ(entry.size, 8u);
}

}  // namespace
}  // namespace fenmar
