// The real program's switches: each screen comes out whole on standard
// output, and no file appears in the working directory.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/switches.h"
#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/run_support.h"

namespace fenmar::testing {
namespace {

const std::string Program = FENMAR_BINARY;

std::string screen(HelpScreen which) { return screenText(which); }

TEST(ScreensTest, SwitchesShowTheirScreenAndLeaveTheDirectoryEmpty) {
    struct Case {
        std::vector<std::string> arguments;
        HelpScreen screen;
        int exitCode;
    };
    const Case cases[] = {
        {{"-?"}, HelpScreen::Usage, 0},
        {{"/H"}, HelpScreen::Help, 0},
        {{"-history"}, HelpScreen::History, 0},
        // A command line that asks for nothing the program does fails, so
        // that a scheduler sees it: two arguments, a mistyped switch.
        {{"-getdate", "D:\\feeds\\"}, HelpScreen::Usage, 2},
        {{"/srv/my", "feeds/"}, HelpScreen::Usage, 2},
        {{"-h"}, HelpScreen::Usage, 2},
        {{"--dry-run", "--verbose"}, HelpScreen::Usage, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        ScratchDir dir;
        ProcessResult result = runProgram(Program, c.arguments, dir.str());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output, screen(c.screen));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

// A directory whose name starts with "-" is still the directory of a run.
TEST(ScreensTest, DirectoryThatLooksLikeASwitchIsADirectory) {
    ScratchDir dir;
    dir.write("-h/present.log", "x");
    dir.write("fenmar.cfg", "present.log\r\n");
    ProcessResult result = runProgram(Program, {"-h"}, dir.str());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("present.log... FOUND."), std::string::npos) << result.output;
}

}  // namespace
}  // namespace fenmar::testing
