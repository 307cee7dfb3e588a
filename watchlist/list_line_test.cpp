#include "watchlist/list_line.h"

#include <gtest/gtest.h>

#include <string>

namespace fenmar {
namespace {

// Every kind of line, at the stamp slot and after it: the slot is the
// first line that is neither a path-change line nor a comment or blank.
TEST(ListLineTest, TellsTheKindsApartInTheirOrder) {
    struct Case {
        const char* line;
        bool atStampSlot;
        LineKind kind;
    };
    const Case cases[] = {
        {"PATH=/srv/feeds", true, LineKind::PathChange},
        {"path=x", false, LineKind::PathChange},  // refused as too short, still a path-change line
        {"; a comment", true, LineKind::CommentOrBlank},
        {" \t ", true, LineKind::CommentOrBlank},
        {"", false, LineKind::CommentOrBlank},
        {"1446912000:29937375", true, LineKind::StoredStamp},
        {" 12: 34 trailing", true, LineKind::StoredStamp},
        {"1446912000:29937375", false, LineKind::FileEntry},  // a stamp after the slot is a name
        {"123:", true, LineKind::DamagedStamp},
        {"::", true, LineKind::DamagedStamp},
        {"123 :4", true, LineKind::FileEntry},
        {"orders.csv 0 20", true, LineKind::FileEntry},
        {" PATH=/x", true, LineKind::FileEntry},  // indented: a name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::string path = "unchanged";
        EXPECT_EQ(classifyLine(c.line, '/', c.atStampSlot, path).kind, c.kind);
    }
}

TEST(ListLineTest, GivesThePathAndTheStamp) {
    std::string path;
    ListLine change = classifyLine("PATH= \"/srv/feeds\"", '/', true, path);
    EXPECT_EQ(change.pathResult, PathLineResult::PathAccepted);
    EXPECT_EQ(path, "/srv/feeds/");
    EXPECT_EQ(classifyLine("PATH=x", '/', true, path).pathResult, PathLineResult::PathTooShort);

    ListLine stamp = classifyLine("1446912000:29937375", '/', true, path);
    EXPECT_EQ(stamp.storedStamp.low, 1446912000u);
    EXPECT_EQ(stamp.storedStamp.high, 29937375u);

}

}  // namespace
}  // namespace fenmar
