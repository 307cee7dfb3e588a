#include "check/name_template.h"

#include <gtest/gtest.h>

#include "tests/support/lookup_support.h"

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

TEST(ExpandNameTemplateTest, ReplacesTheFirstHashOnly) {
    struct Case {
        std::string name;
        std::string expanded;
    };
    const Case cases[] = {
        {"somefile_#.zip", "somefile_06-15-2008.zip"},
        {"MRV_#-memos.txt", "MRV_06-15-2008-memos.txt"},
        {"fileABCD.dat", "fileABCD.dat"},
        {"#", "06-15-2008"},
        {"#.log", "06-15-2008.log"},
        {"feed_#", "feed_06-15-2008"},
        {"a#b#c", "a06-15-2008b#c"},
        {"##", "06-15-2008#"},
        {"sub\\day_#\\*.log", "sub\\day_06-15-2008\\*.log"},
        // Longer than the classic limits: kept whole.
        {std::string(60, 'n'), std::string(60, 'n')},
        {std::string(40, 't') + "#", std::string(40, 't') + "06-15-2008"},
    };
    std::string expanded = "left over from the previous entry";
    for (const Case& c : cases) {
        expandNameTemplate(c.name, "06-15-2008", expanded);
        EXPECT_EQ(expanded, c.expanded) << c.name;
    }
}

TEST(ExpandNameTemplateTest, ThirtyCharacterTemplateGivesTheLongestClassicName) {
    std::string name = "daily_export_of_#_for_all.csv";  // 29 characters
    name.insert(0, "x");
    ASSERT_EQ(name.size(), 30u);
    std::string expanded;
    expandNameTemplate(name, "12-31-2099", expanded);
    EXPECT_EQ(expanded.size(), 39u);
    EXPECT_EQ(expanded, "xdaily_export_of_12-31-2099_for_all.csv");
}

TEST(BuildFullPathTest, JoinsPrefixAndNameUnchanged) {
    std::string path = "stale";
    testing::buildFullPath("D:\\feeds\\", "orders.csv", path);
    EXPECT_EQ(path, "D:\\feeds\\orders.csv");
    testing::buildFullPath("/srv/feeds/", "sub/a b.log", path);
    EXPECT_EQ(path, "/srv/feeds/sub/a b.log");
    testing::buildFullPath("\\\\server\\share\\", "#x", path);
    EXPECT_EQ(path, "\\\\server\\share\\#x");
}

TEST(LookUpFileTest, FoundFileGivesBothHalvesOfItsSize) {
    FakePlatform platform('\\');
    platform.watched["D:\\feeds\\orders.csv"] = FileSize{2, 20992};
    LookupResult found = testing::lookUpFile(platform, "D:\\feeds\\orders.csv");
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.size.high, 2u);
    EXPECT_EQ(found.size.low, 20992u);
    LookupResult missing = testing::lookUpFile(platform, "D:\\feeds\\missing.csv");
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.size.high, 0u);
    EXPECT_EQ(missing.size.low, 0u);
    EXPECT_EQ(missing.why.failure, LookupFailure::NameMissing);
    EXPECT_EQ(platform.calls,
              (std::vector<std::string>{"find D:\\feeds\\orders.csv", "find D:\\feeds\\missing.csv"}));
}

TEST(LookUpFileTest, PatternGivesTheSizeOfTheFirstMatch) {
    FakePlatform platform('/');
    platform.watched["/logs/b.log"] = FileSize{0, 200};
    platform.watched["/logs/a.log"] = FileSize{0, 100};
    platform.watched["/logs/a.txt"] = FileSize{0, 5};
    LookupResult lookup = testing::lookUpFile(platform, "/logs/*.log");
    EXPECT_TRUE(lookup.found);
    EXPECT_EQ(lookup.size.low, 100u);
}

}  // namespace
}  // namespace fenmar
