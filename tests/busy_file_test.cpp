// The Windows program and files that another program holds open without
// sharing them for a moment, as a virus scanner or a backup agent does:
// the run waits for them a while before it gives up.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>

#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"

namespace fenmar::testing {
namespace {

const std::string Program = FENMAR_BINARY;
const std::string Holder = FENMAR_FILE_HOLDER;

// A directory with a list of one file that is there, and last run's report.
class BusyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("present.log", "seven b");
        dir.write("fenmar.cfg", "present.log 0 3\r\n");
        dir.write("fmreport.txt", "old report\r\n");
    }

    // Starts the holder on `name` for `milliseconds`, once it holds it.
    long hold(const std::string& name, int milliseconds) {
        std::string said;
        long holder = startProgramAndReadLine(Holder, {name, std::to_string(milliseconds)}, dir.str(), said);
        EXPECT_EQ(said, "holding " + name);
        return holder;
    }

    bool listIsNew() const {
        return std::regex_match(dir.read("fenmar.cfg"), std::regex("\\d+:\\d+\r\npresent\\.log 0 7\r\n"));
    }
    bool reportIsNew() const { return dir.read("fmreport.txt").compare(0, 22, "MRV Fenmar Report for ") == 0; }

    ScratchDir dir;
};

TEST_F(BusyFileTest, ListHeldForAMomentIsReadOnceItIsFree) {
    long holder = hold("fenmar.cfg", 800);
    ASSERT_GE(holder, 0);
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str());
    EXPECT_EQ(waitProcess(holder), 0);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.find("ERROR"), std::string::npos) << result.output;
    EXPECT_TRUE(listIsNew()) << dir.read("fenmar.cfg");
    EXPECT_TRUE(reportIsNew()) << dir.read("fmreport.txt");
    EXPECT_FALSE(dir.exists("fenmar.tmp"));
    EXPECT_FALSE(dir.exists("fmreport.tmp"));
}

TEST_F(BusyFileTest, ReportHeldForAMomentIsReplacedOnceItIsFree) {
    long holder = hold("fmreport.txt", 800);
    ASSERT_GE(holder, 0);
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str());
    EXPECT_EQ(waitProcess(holder), 0);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(listIsNew()) << dir.read("fenmar.cfg");
    EXPECT_TRUE(reportIsNew()) << dir.read("fmreport.txt");
    EXPECT_FALSE(dir.exists("fmreport.tmp"));
}

// Held longer than the run waits (2 s): the list is replaced as usual, the
// report is not, and the run says so.
TEST_F(BusyFileTest, ReportHeldLongerThanTheRunWaitsEndsWithSix) {
    long holder = hold("fmreport.txt", 5000);
    ASSERT_GE(holder, 0);
    auto start = std::chrono::steady_clock::now();
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(waitProcess(holder), 0);
    EXPECT_EQ(result.exitCode, 6) << result.output;
    const std::string message = "ERROR: Not able to update report file.\n";
    EXPECT_EQ(result.output.substr(result.output.size() - std::min(result.output.size(), message.size())), message);
    EXPECT_GE(took, std::chrono::milliseconds(1900));  // it did wait before it gave up
    EXPECT_TRUE(listIsNew()) << dir.read("fenmar.cfg");
    EXPECT_EQ(dir.read("fmreport.txt"), "old report\r\n");
}

// The other way round: while a run writes its new files, no other program
// can move or delete them (they are not shared for deletion), so nothing
// can put another file in their place before the run renames them.
TEST_F(BusyFileTest, NewFilesOfARunInProgressCannotBeMovedOrDeleted) {
    std::string list;
    for (int i = 0; i < 4000; ++i) list += i % 2 == 0 ? "present.log 0 7\r\n" : "absent_" + std::to_string(i) + ".log\r\n";
    dir.write("fenmar.cfg", list);
    HeldProgram run(Program, {dir.str()}, dir.str());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitForOutput(16384));
    for (const char* name : {"fenmar.tmp", "fmreport.tmp"}) {
        std::string path = dir.str() + "\\" + name;
        std::string aside = path + ".moved";
        EXPECT_FALSE(::MoveFileExA(path.c_str(), aside.c_str(), 0)) << name;
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << name;
        EXPECT_FALSE(::DeleteFileA(path.c_str())) << name;
        EXPECT_FALSE(dir.exists(std::string(name) + ".moved"));
    }
    EXPECT_EQ(run.collect().exitCode, 1);
    EXPECT_EQ(dir.read("fenmar.cfg").find("present.log 0 7\r\n"), dir.read("fenmar.cfg").find("\r\n") + 2);
    EXPECT_TRUE(reportIsNew());
}

}  // namespace
}  // namespace fenmar::testing
