#include "watchlist/base_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace fenmar {
namespace {

// The cases are written with '\\' as the separator and run once with '\\'
// (as on Windows) and once with every '\\' turned into '/' (as on POSIX).
class SeparatorTest : public ::testing::TestWithParam<char> {
protected:
    char sep() const { return GetParam(); }
    std::string native(std::string text) const {
        for (char& c : text) {
            if (c == '\\') c = sep();
        }
        return text;
    }
};

INSTANTIATE_TEST_SUITE_P(BothSeparators, SeparatorTest, ::testing::Values('\\', '/'),
                         [](const ::testing::TestParamInfo<char>& param) {
                             return std::string(param.param == '\\' ? "Backslash" : "Slash");
                         });

struct EndRuleCase {
    const char* before;
    const char* after;
};

const EndRuleCase EndRuleCases[] = {
    {"d:\\logs", "d:\\logs\\"},
    {"d:\\logs\\", "d:\\logs\\"},
    {"c:", "c:\\"},
    {"d:\\my logs\"", "d:\\my logs\\"},
    {"d:\\logs\\\"", "d:\\logs\\"},
    {"d:\\a\"b", "d:\\a\"b\\"},
    {"\"\"", "\"\\"},
    {"d:\\logs  ", "d:\\logs  \\"},
    {"x", "x"},
    {"", ""},
};

TEST_P(SeparatorTest, EndRule) {
    for (const EndRuleCase& c : EndRuleCases) {
        std::string directory = native(c.before);
        applyEndRule(directory, sep());
        EXPECT_EQ(directory, native(c.after)) << c.before;
    }
}

TEST_P(SeparatorTest, DirectoryArgumentLengths) {
    std::string base = "unchanged";
    EXPECT_EQ(checkDirectoryArgument("", sep(), base), DirectoryArgResult::ArgTooShort);
    EXPECT_EQ(checkDirectoryArgument("d", sep(), base), DirectoryArgResult::ArgTooShort);
    EXPECT_EQ(checkDirectoryArgument(std::string(258, 'x'), sep(), base), DirectoryArgResult::ArgTooLong);
    EXPECT_EQ(checkDirectoryArgument(std::string(1000, 'x'), sep(), base), DirectoryArgResult::ArgTooLong);

    ASSERT_EQ(checkDirectoryArgument("c:", sep(), base), DirectoryArgResult::ArgAccepted);
    EXPECT_EQ(base, native("c:\\"));

    ASSERT_EQ(checkDirectoryArgument(std::string(257, 'x'), sep(), base), DirectoryArgResult::ArgAccepted);
    EXPECT_EQ(base, std::string(257, 'x') + sep());
    EXPECT_EQ(base.size(), 258u);

    std::string endsInSeparator = std::string(256, 'x') + sep();
    ASSERT_EQ(checkDirectoryArgument(endsInSeparator, sep(), base), DirectoryArgResult::ArgAccepted);
    EXPECT_EQ(base, endsInSeparator);
}

TEST_P(SeparatorTest, DirectoryArgumentGetsTheEndRule) {
    std::string base;
    ASSERT_EQ(checkDirectoryArgument(native("d:\\logs"), sep(), base), DirectoryArgResult::ArgAccepted);
    EXPECT_EQ(base, native("d:\\logs\\"));
    ASSERT_EQ(checkDirectoryArgument(native("d:\\logs\\"), sep(), base), DirectoryArgResult::ArgAccepted);
    EXPECT_EQ(base, native("d:\\logs\\"));
    ASSERT_EQ(checkDirectoryArgument(native("d:\\my logs\""), sep(), base), DirectoryArgResult::ArgAccepted);
    EXPECT_EQ(base, native("d:\\my logs\\"));
    ASSERT_EQ(checkDirectoryArgument(native("d:\\my logs\\\""), sep(), base), DirectoryArgResult::ArgAccepted);
    EXPECT_EQ(base, native("d:\\my logs\\"));
    // Nothing but the last character is examined.
    ASSERT_EQ(checkDirectoryArgument(native(" \"d:\\x"), sep(), base), DirectoryArgResult::ArgAccepted);
    EXPECT_EQ(base, native(" \"d:\\x\\"));
}

TEST_P(SeparatorTest, ProgramDirectory) {
    std::string base = "unchanged";
    ASSERT_TRUE(programDirectory(native("C:\\tools\\fenmar.exe"), sep(), base));
    EXPECT_EQ(base, native("C:\\tools\\"));
    ASSERT_TRUE(programDirectory(native("\\fenmar"), sep(), base));
    EXPECT_EQ(base, native("\\"));
    ASSERT_TRUE(programDirectory(native("a\\b\\"), sep(), base));
    EXPECT_EQ(base, native("a\\b\\"));

    std::string longDirectory = native("\\") + std::string(400, 'd') + native("\\");
    ASSERT_TRUE(programDirectory(longDirectory + "fenmar", sep(), base));
    EXPECT_EQ(base, longDirectory);

    base = "unchanged";
    EXPECT_FALSE(programDirectory("fenmar.exe", sep(), base));
    EXPECT_FALSE(programDirectory("", sep(), base));
    EXPECT_EQ(base, "unchanged");
}

TEST(ProgramDirectoryTest, OtherSeparatorIsAnOrdinaryCharacter) {
    std::string base;
    EXPECT_FALSE(programDirectory("C:\\tools\\fenmar.exe", '/', base));
    ASSERT_TRUE(programDirectory("/opt/a\\b/fenmar", '/', base));
    EXPECT_EQ(base, "/opt/a\\b/");
    EXPECT_FALSE(programDirectory("/opt/fenmar", '\\', base));
}

struct PathLineCase {
    std::string line;
    PathLineResult result;
    std::string path;  // on PathLineResult::PathAccepted
};

const PathLineCase PathLineCases[] = {
    {"path=d:\\logs", PathLineResult::PathAccepted, "d:\\logs\\"},
    {"PATH=d:\\logs", PathLineResult::PathAccepted, "d:\\logs\\"},
    {"Path=d:\\logs\\", PathLineResult::PathAccepted, "d:\\logs\\"},
    {"pAtH=d:\\logs", PathLineResult::PathAccepted, "d:\\logs\\"},
    {"PATH=\"d:\\my logs\"", PathLineResult::PathAccepted, "d:\\my logs\\"},
    {"PATH=\"d:\\my logs\\\"", PathLineResult::PathAccepted, "d:\\my logs\\"},
    {"PATH= \"d:\\x", PathLineResult::PathAccepted, "d:\\x\\"},
    {"PATH=\" \"\" d:\\x", PathLineResult::PathAccepted, "d:\\x\\"},
    {"PATH=\td:\\x", PathLineResult::PathAccepted, "\td:\\x\\"},
    {"PATH=d:\\logs  ", PathLineResult::PathAccepted, "d:\\logs  \\"},
    {"PATH=d:\\a \"b\" c", PathLineResult::PathAccepted, "d:\\a \"b\" c\\"},
    {"PATH=c:", PathLineResult::PathAccepted, "c:\\"},
    {"PATH=", PathLineResult::PathTooShort, ""},
    {"PATH=x", PathLineResult::PathTooShort, ""},
    {"PATH=   ", PathLineResult::PathTooShort, ""},
    {"PATH= \" x", PathLineResult::PathTooShort, ""},
    {"path=\"\"", PathLineResult::PathTooShort, ""},
    {"PATH =d:\\logs", PathLineResult::NotPathLine, ""},
    {" PATH=d:\\logs", PathLineResult::NotPathLine, ""},
    {"\tPATH=d:\\logs", PathLineResult::NotPathLine, ""},
    {"PATH", PathLineResult::NotPathLine, ""},
    {"PAT=", PathLineResult::NotPathLine, ""},
    {"PATH:d:\\logs", PathLineResult::NotPathLine, ""},
    {"PATHS=d:\\logs", PathLineResult::NotPathLine, ""},
    {"BATH=d:\\logs", PathLineResult::NotPathLine, ""},
    {";PATH=d:\\logs", PathLineResult::NotPathLine, ""},
    {"", PathLineResult::NotPathLine, ""},
};

TEST_P(SeparatorTest, PathLines) {
    for (const PathLineCase& c : PathLineCases) {
        SCOPED_TRACE(c.line);
        std::string path;
        PathLineResult result = parsePathLine(native(c.line), sep(), path);
        EXPECT_EQ(result, c.result);
        if (result == PathLineResult::PathAccepted) {
            EXPECT_EQ(path, native(c.path));
        }
    }
}

TEST_P(SeparatorTest, PathLineLengthsCountAfterSkippedBlanksAndQuotes) {
    std::string path;
    std::string path244 = std::string(244, 'p');
    ASSERT_EQ(parsePathLine("PATH=" + path244, sep(), path), PathLineResult::PathAccepted);
    EXPECT_EQ(path, path244 + sep());
    EXPECT_EQ(path.size(), 245u);

    std::string endsInSeparator = std::string(243, 'p') + sep();
    ASSERT_EQ(parsePathLine("PATH=" + endsInSeparator, sep(), path), PathLineResult::PathAccepted);
    EXPECT_EQ(path, endsInSeparator);

    ASSERT_EQ(parsePathLine("PATH= \" \"" + path244, sep(), path), PathLineResult::PathAccepted);
    EXPECT_EQ(path, path244 + sep());

    EXPECT_EQ(parsePathLine("PATH=" + std::string(245, 'p'), sep(), path), PathLineResult::PathTooLong);
    EXPECT_EQ(parsePathLine("PATH=  " + std::string(245, 'p'), sep(), path), PathLineResult::PathTooLong);
    // Trailing blanks are part of the path and count.
    EXPECT_EQ(parsePathLine("PATH=" + path244 + " ", sep(), path), PathLineResult::PathTooLong);
    EXPECT_EQ(parsePathLine("PATH=" + std::string(100000, 'p'), sep(), path), PathLineResult::PathTooLong);
}

TEST(PathLineTest, OtherSeparatorIsAnOrdinaryCharacter) {
    std::string path;
    ASSERT_EQ(parsePathLine("PATH=d:\\logs\\", '/', path), PathLineResult::PathAccepted);
    EXPECT_EQ(path, "d:\\logs\\/");
    ASSERT_EQ(parsePathLine("PATH=/srv/logs/\"", '\\', path), PathLineResult::PathAccepted);
    EXPECT_EQ(path, "/srv/logs/\\");
}

}  // namespace
}  // namespace fenmar
