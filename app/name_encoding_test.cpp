// How the run tells the platform to read each name: every path joined from
// a directory prefix and an entry reads each part by the rule of the line
// or argument it came from (platform/utf8.h), in the run and in the dry
// run alike. The fake platform records what it was told.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "clock/run_stamp.h"
#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

constexpr NameEncoding Ansi = NameEncoding::CodePage;
constexpr NameEncoding Utf8 = NameEncoding::Utf8;

const std::string UtfName = "M\xC3\xA4rz.csv";   // März.csv in UTF-8
const std::string AnsiName = "M\xE4rz.csv";      // in code page 1252
const std::string UtfFolder = "/\xC3\x9C" "bergabe/";  // /Übergabe/

// A list with both kinds of entry under the base directory, a PATH= line
// of each kind, and a PATH= line too short (the base directory again).
const std::string List = UtfName + "\r\n" + AnsiName + "\r\n\xE4/x.txt\r\nPATH=" + UtfFolder + "\r\nplain.txt\r\n" + AnsiName +
                         "\r\nPATH=/\xE4/\r\nplain.txt\r\nPATH=x\r\n" + UtfName + "\r\n";

ExitCode runWith(FakePlatform& platform, std::vector<const char*> arguments, std::vector<NameEncoding> encodings) {
    std::ostringstream console;
    return runFenmar(static_cast<int>(arguments.size()), arguments.data(), platform, console, Lookahead::Serial,
                     nullptr, encodings.data());
}

void expectEncoding(const std::map<std::string, PathEncoding>& seen, const std::string& path, PathEncoding expected) {
    auto found = seen.find(path);
    ASSERT_NE(found, seen.end()) << path;
    EXPECT_EQ(found->second.prefixLength, expected.prefixLength) << path;
    EXPECT_EQ(found->second.prefix, expected.prefix) << path;
    EXPECT_EQ(found->second.name, expected.name) << path;
}

struct Case {
    const char* name;
    bool dryRun;
    NameEncoding argument;  // how the directory argument is read
};

TEST(NameEncodingTest, EachPartOfAPathIsReadByTheRuleOfItsLine) {
    for (const Case& c : {Case{"run, argument in the code page", false, Ansi},
                          Case{"run, argument in UTF-8", false, Utf8},
                          Case{"dry run, argument in UTF-8", true, Utf8}}) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.files["fenmar.cfg"] = List;
        platform.directories.insert("/base");
        std::vector<const char*> arguments = {"/opt/fenmar/fenmar", "/base"};
        std::vector<NameEncoding> encodings = {Ansi, c.argument};
        if (c.dryRun) {
            arguments.insert(arguments.begin() + 1, "--dry-run");
            encodings.insert(encodings.begin() + 1, Ansi);
        }
        runWith(platform, arguments, encodings);
        const auto& seen = platform.lookupEncodings;
        expectEncoding(seen, "/base/" + UtfName, {6, c.argument, Utf8});
        expectEncoding(seen, "/base/" + AnsiName, {6, c.argument, Ansi});
        expectEncoding(seen, UtfFolder + "plain.txt", {UtfFolder.size(), Utf8, Ansi});
        expectEncoding(seen, UtfFolder + AnsiName, {UtfFolder.size(), Utf8, Ansi});
        expectEncoding(seen, "/\xE4/plain.txt", {3, Ansi, Ansi});
        if (!c.dryRun) continue;
        // The dry run probes each directory as its line or argument reads,
        // and a directory part of a name as the name's line.
        expectEncoding(platform.probeEncodings, "/base/", {6, Utf8, Utf8});
        expectEncoding(platform.probeEncodings, UtfFolder, {UtfFolder.size(), Utf8, Utf8});
        expectEncoding(platform.probeEncodings, "/\xE4/", {3, Ansi, Ansi});
        expectEncoding(platform.probeEncodings, "/base/\xE4/", {6, Utf8, Ansi});
    }
}

// A directory argument that begins with "-" is checked as a directory in
// the encoding it came in; a long name is measured in its line's.
TEST(NameEncodingTest, ArgumentCheckAndNameLengthKeepTheirEncoding) {
    FakePlatform platform;
    platform.nameLimit = 8;
    platform.files["fenmar.cfg"] = UtfName + "x\r\n" + AnsiName + "x\r\n";
    platform.directories.insert("-\xCE\x94");
    runWith(platform, {"/opt/fenmar/fenmar", "--dry-run", "-\xCE\x94"}, {Ansi, Ansi, Utf8});
    auto directory = platform.directoryEncodings.find("-\xCE\x94/");
    ASSERT_NE(directory, platform.directoryEncodings.end());
    EXPECT_EQ(directory->second, Utf8);
    ASSERT_EQ(platform.lengthEncodings.count(UtfName + "x"), 1u);
    EXPECT_EQ(platform.lengthEncodings[UtfName + "x"], Utf8);
    ASSERT_EQ(platform.lengthEncodings.count(AnsiName + "x"), 1u);
    EXPECT_EQ(platform.lengthEncodings[AnsiName + "x"], Ansi);
}

}  // namespace
}  // namespace fenmar
