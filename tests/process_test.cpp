// The real program, started in a scratch directory.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/process_runner.h"
#include "tests/scratch_dir.h"
#include "tests/support/run_support.h"

namespace fenmar::testing {
namespace {

const std::string Program = FENMAR_BINARY;
const std::string Banner = bannerText();

#ifdef _WIN32
const char Separator = '\\';
#else
const char Separator = '/';
#endif

TEST(ProcessTest, NoWatchListEndsWithFourAndRemovesTemporaryFiles) {
    ScratchDir dir;
    dir.write("fenmar.tmp", "stale");
    dir.write("fmreport.tmp", "stale");
    ProcessResult result = runProgram(Program, {}, dir.str());
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.output, Banner +
                                 "ERROR: Fenmar configuration file not found. Please read documentation.\n"
                                 "       Run the program with the /? or -help switches.\n\n");
    EXPECT_FALSE(dir.exists("fenmar.tmp"));
    EXPECT_FALSE(dir.exists("fmreport.tmp"));
}

TEST(ProcessTest, ArgumentOf258CharactersEndsWithTwoAndTouchesNothing) {
    ScratchDir dir;
    dir.write("fenmar.cfg", "a.txt\r\n");
    ProcessResult result = runProgram(Program, {std::string(258, 'x')}, dir.str());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.output, Banner + "ERROR: Specified path too long or too short.\n");
    EXPECT_EQ(dir.read("fenmar.cfg"), "a.txt\r\n");
    EXPECT_FALSE(dir.exists("fenmar.tmp"));
    EXPECT_FALSE(dir.exists("fmreport.tmp"));
}

TEST(ProcessTest, NewListThatCannotBeCreatedEndsWithThree) {
    ScratchDir dir;
    dir.write("fenmar.cfg", "a.txt\r\n");
    std::filesystem::create_directory(dir / "fenmar.tmp");
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str());
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, Banner +
                                 "ERROR: Cannot create temp files. Please check read/write permissions on "
                                 "current directory.\n");
    EXPECT_EQ(dir.read("fenmar.cfg"), "a.txt\r\n");
    // The new report it had made is gone again.
    EXPECT_FALSE(dir.exists("fmreport.tmp"));
}

TEST(ProcessTest, FullRunWritesNewListAndReport) {
    ScratchDir dir;
    dir.write("files/present.log", "twelve bytes");
    dir.write("fenmar.cfg",
              "; watched files\n"
              "present.log 0 10\n"
              "absent.log\n");
    std::string files = dir.str() + Separator + "files";
    ProcessResult result = runProgram(Program, {files}, dir.str());
    EXPECT_EQ(result.exitCode, 1);

    std::smatch parts;
    std::string output = result.output;
    ASSERT_TRUE(std::regex_search(output, parts,
                                  std::regex("current date is (\\d\\d-\\d\\d-\\d{4})\ncurrent time is "
                                             "(\\d\\dh \\d\\dm \\d\\ds)\n")))
        << output;
    std::string date = parts[1];
    std::string time = parts[2];
    std::string prefix = files + Separator;
    EXPECT_EQ(output, Banner + "current date is " + date + "\ncurrent time is " + time + "\n" +
                          "Looking for " + prefix + "present.log... FOUND.\n" +
                          "Looking for " + prefix + "absent.log... NOT FOUND.\n");

    std::string list = dir.read("fenmar.cfg");
    EXPECT_TRUE(std::regex_match(list, std::regex("; watched files\r\n\\d+:\\d+\r\n"
                                                  "present\\.log 0 12\r\nabsent\\.log -1\r\n")))
        << list;
    EXPECT_EQ(dir.read("fmreport.txt"), asFileText(reportHeader(date, time) + foundLine("present.log", 12, 2) +
                                                   newEntryMissingLine("absent.log")));
    EXPECT_FALSE(dir.exists("fenmar.tmp"));
    EXPECT_FALSE(dir.exists("fmreport.tmp"));
}

TEST(ProcessTest, ListWrittenWithLoneLineFeedsIsReadBackWithCrLf) {
    ScratchDir dir;
    dir.write("fenmar.cfg", "; one\n\n;two\r\nPATH=nowhere\n   \t\n;last line without a break");
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(dir.read("fenmar.cfg"), "; one\r\n\r\n;two\r\nPATH=nowhere\r\n   \t\r\n;last line without a break\r\n");
}

TEST(ProcessTest, GetdatePrintsOnlyTheDateAndTouchesNothing) {
    ScratchDir dir;
    ProcessResult result = runProgram(Program, {"-getdate"}, dir.str());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(std::regex_match(result.output, std::regex("\\d\\d-\\d\\d-\\d{4}\n"))) << result.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace fenmar::testing
