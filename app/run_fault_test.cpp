// Runs whose files fail: every write, sync, close, read and rename fault
// the fake platform can inject, and what each leaves in the directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "tests/support/fake_platform.h"

namespace fenmar {
namespace {

const std::string ListNotUpdated = "ERROR: Not able to update config file (.cfg).\n";
const std::string ReportNotMoved = "ERROR: Not able to update report file.\n";
const std::string OldReport = "the report of the run before\r\n";

// A list with a stamp line and a few entries, some found; `entries` more
// lines of filler make it large enough that the new list is written out
// during the loop, not only when it is finished.
std::string makeList(int entries) {
    std::string list = "; feeds\r\n1446912000:29937375\r\nfound.dat 3 10\r\nmissing.dat 2 20\r\nnew.dat\r\n";
    for (int i = 0; i < entries; ++i) list += "filler_" + std::to_string(i) + ".log 0 " + std::to_string(i) + "\r\n";
    return list;
}

struct Outcome {
    ExitCode code;
    std::string console;
};

void prepare(FakePlatform& platform, const std::string& list) {
    platform.files[WatchListName] = list;
    platform.files[ReportName] = OldReport;
    platform.watched["/opt/fenmar/found.dat"] = FileSize{0, 11};
}

Outcome run(FakePlatform& platform) {
    const char* argv[] = {"/opt/fenmar/fenmar", nullptr};
    std::ostringstream console;
    ExitCode code = runFenmar(1, argv, platform, console);
    return {code, console.str()};
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool called(const FakePlatform& platform, const std::string& call) {
    return std::find(platform.calls.begin(), platform.calls.end(), call) != platform.calls.end();
}

bool anyRename(const FakePlatform& platform) {
    return std::any_of(platform.calls.begin(), platform.calls.end(),
                       [](const std::string& call) { return call.rfind("rename ", 0) == 0; });
}

// The new list and the new report that a sound run writes for `list`.
struct Expected {
    std::string newList;
    std::string report;
};

Expected soundRun(const std::string& list) {
    FakePlatform platform;
    prepare(platform, list);
    Outcome outcome = run(platform);
    EXPECT_EQ(outcome.code, ExitCode::FilesMissing);
    return {platform.files[WatchListName], platform.files[ReportName]};
}

struct WriteFault {
    const char* what;
    FakePlatform::WriteFaults faults;
};

const WriteFault WriteFaultCases[] = {
    {"first write, in the loop", {0, false, false}},
    {"write after 50 bytes, in the loop", {50, false, false}},
    {"write after 70000 bytes, the flush at the end", {70000, false, false}},
    {"sync", {-1, true, false}},
    {"close", {-1, false, true}},
};

// The new list and the report are far larger than the writers' buffers,
// so the faults strike while the loop is still writing.
TEST(RunFaultTest, NewListThatCannotBeWrittenLeavesBothFilesAsTheyWere) {
    std::string list = makeList(5000);
    Expected expected = soundRun(list);
    ASSERT_GT(expected.newList.size(), 70000u);
    for (const WriteFault& fault : WriteFaultCases) {
        SCOPED_TRACE(std::string(fault.what));
        FakePlatform platform;
        prepare(platform, list);
        platform.writeFaults[NewListName] = fault.faults;
        Outcome outcome = run(platform);
        EXPECT_EQ(outcome.code, ExitCode::ConfigNotUpdated);
        EXPECT_TRUE(endsWith(outcome.console, ListNotUpdated));
        EXPECT_FALSE(anyRename(platform));
        EXPECT_EQ(platform.files[WatchListName], list);
        EXPECT_EQ(platform.files[ReportName], OldReport);
        // The report was still written out whole and closed.
        EXPECT_EQ(platform.files[NewReportName], expected.report);
        EXPECT_TRUE(called(platform, "close fmreport.tmp"));
    }
}

TEST(RunFaultTest, ReportThatCannotBeWrittenStillReplacesTheList) {
    std::string list = makeList(5000);
    Expected expected = soundRun(list);
    ASSERT_GT(expected.report.size(), 70000u);
    for (const WriteFault& fault : WriteFaultCases) {
        SCOPED_TRACE(std::string(fault.what));
        FakePlatform platform;
        prepare(platform, list);
        platform.writeFaults[NewReportName] = fault.faults;
        Outcome outcome = run(platform);
        EXPECT_EQ(outcome.code, ExitCode::ReportNotUpdated);
        EXPECT_TRUE(endsWith(outcome.console, ReportNotMoved));
        EXPECT_EQ(platform.files[WatchListName], expected.newList);
        EXPECT_EQ(platform.files.count(NewListName), 0u);
        EXPECT_EQ(platform.files[ReportName], OldReport);
        EXPECT_FALSE(called(platform, "rename fmreport.tmp fmreport.txt"));
        EXPECT_TRUE(called(platform, "sync-dir"));
    }
}

TEST(RunFaultTest, BothNewFilesFailingEndsWithTheListFailure) {
    FakePlatform platform;
    std::string list = makeList(3);
    prepare(platform, list);
    platform.writeFaults[NewListName] = {-1, true, false};
    platform.writeFaults[NewReportName] = {0, false, false};
    Outcome outcome = run(platform);
    EXPECT_EQ(outcome.code, ExitCode::ConfigNotUpdated);
    EXPECT_TRUE(endsWith(outcome.console, ListNotUpdated));
    EXPECT_FALSE(anyRename(platform));
    EXPECT_EQ(platform.files[WatchListName], list);
}

TEST(RunFaultTest, ReportThatCannotBeCreatedLeavesNoReportBehind) {
    std::string list = makeList(3);
    Expected expected = soundRun(list);
    FakePlatform platform;
    prepare(platform, list);
    platform.failCreate.insert(NewReportName);
    Outcome outcome = run(platform);
    EXPECT_EQ(outcome.code, ExitCode::ReportNotUpdated);
    EXPECT_TRUE(endsWith(outcome.console, ReportNotMoved));
    EXPECT_EQ(platform.files[WatchListName], expected.newList);
    EXPECT_EQ(platform.files[ReportName], OldReport);
    EXPECT_FALSE(called(platform, "rename fmreport.tmp fmreport.txt"));
    EXPECT_EQ(platform.files.count(NewReportName), 0u);
}

TEST(RunFaultTest, ReadErrorInTheListRenamesNothing) {
    std::string list = makeList(40);
    long size = static_cast<long>(list.size());
    for (long failAfter : {0L, 1L, 9L, 30L, 57L, size / 2, size - 1, size}) {
        for (std::size_t chunk : {std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE("reads fail after " + std::to_string(failAfter) + " bytes, chunk " + std::to_string(chunk));
            FakePlatform platform;
            prepare(platform, list);
            platform.readChunk = chunk;
            platform.failReadsAfter[WatchListName] = failAfter;
            Outcome outcome = run(platform);
            EXPECT_EQ(outcome.code, ExitCode::ConfigNotUpdated);
            EXPECT_TRUE(endsWith(outcome.console, ListNotUpdated));
            EXPECT_FALSE(anyRename(platform));
            EXPECT_EQ(platform.files[WatchListName], list);
            EXPECT_EQ(platform.files[ReportName], OldReport);
        }
    }
}

TEST(RunFaultTest, DirectoryInPlaceOfTheReportKeepsTheNewListAndTheCompleteReport) {
    std::string list = makeList(3);
    Expected expected = soundRun(list);
    FakePlatform platform;
    prepare(platform, list);
    platform.files.erase(ReportName);
    platform.directories.insert(ReportName);
    Outcome outcome = run(platform);
    EXPECT_EQ(outcome.code, ExitCode::ReportNotUpdated);
    EXPECT_TRUE(endsWith(outcome.console, ReportNotMoved));
    EXPECT_EQ(platform.files[WatchListName], expected.newList);
    EXPECT_EQ(platform.files.count(NewListName), 0u);
    EXPECT_EQ(platform.files[NewReportName], expected.report);
}

}  // namespace
}  // namespace fenmar
