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
    };
    const Case cases[] = {
        {{"-?"}, HelpScreen::Usage},
        {{"/H"}, HelpScreen::Help},
        {{"-history"}, HelpScreen::History},
        {{"-getdate", "D:\\feeds\\"}, HelpScreen::Usage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
        ScratchDir dir;
        ProcessResult result = runProgram(Program, c.arguments, dir.str());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, screen(c.screen));
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    }
}

}  // namespace
}  // namespace fenmar::testing
