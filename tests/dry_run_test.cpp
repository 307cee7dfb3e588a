// The real program's --version, --help and --dry-run, in a scratch directory.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"

namespace fenmar::testing {
namespace {

const std::string Program = FENMAR_BINARY;

#ifdef _WIN32
const std::string Sep = "\\";
#else
const std::string Sep = "/";
#endif

// Every entry under the directory: its kind, its bytes and its time of
// last change, so that any write, even of the same bytes, shows.
std::map<std::string, std::string> snapshot(const ScratchDir& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        std::string name = std::filesystem::relative(entry.path(), dir.path()).string();
        std::string& state = entries[name];
        state = std::to_string(entry.last_write_time().time_since_epoch().count());
        if (entry.is_regular_file()) state += " file " + dir.read(name);
        if (entry.is_directory()) state += " directory";
    }
    return entries;
}

std::string withoutCarriageReturns(std::string text) {
    std::string::size_type at;
    while ((at = text.find("\r\n")) != std::string::npos) text.erase(at, 1);
    return text;
}

// The text from the line after the line that starts with `start`.
std::string afterLineStarting(const std::string& text, const std::string& start) {
    std::string::size_type at = text.rfind("\n" + start);
    if (at == std::string::npos) return "<no line " + start + ">";
    return text.substr(text.find('\n', at + 1) + 1);
}

TEST(DryRunProcessTest, VersionAndHelpPrintAndTouchNothing) {
    ScratchDir dir;
    ProcessResult version = runProgram(Program, {"--version"}, dir.str());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, "fenmar 1.0\n");

    ProcessResult help = runProgram(Program, {"--help"}, dir.str());
    ProcessResult classic = runProgram(Program, {"-help"}, dir.str());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output, classic.output);
    EXPECT_NE(help.output.find("Configuration:"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// After a real run has left its stamp and report: the dry run changes no
// byte and no time of change, and says why each lookup failed.
TEST(DryRunProcessTest, DryRunLeavesTheDirectoryAsItWasAndSaysWhy) {
    ScratchDir dir;
    std::string base = dir.str() + Sep;
    dir.write("feeds/present.log", "twelve bytes");
    dir.write("a-file", "not a directory");
    dir.write("fenmar.cfg", "; watched files\r\n"
                            "PATH=" + base + "feeds\r\n"
                            "present.log 0 10\r\n"
                            "absent.log\r\n"
                            "PATH=" + base + "missing-dir\r\n"
                            "lost.log\r\n"
                            "PATH=" + base + "a-file\r\n"
                            "under-a-file.log\r\n");
    ASSERT_EQ(runProgram(Program, {base}, dir.str()).exitCode, 1);
    const std::map<std::string, std::string> before = snapshot(dir);

    ProcessResult dry = runProgram(Program, {"--dry-run", base}, dir.str());
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_EQ(snapshot(dir), before);
    for (const std::string& lines : {
             "    base directory " + base + " exists and can be searched\n",
             "    PATH= directory " + base + "feeds" + Sep + " exists and can be searched\n",
             "Looking for " + base + "feeds" + Sep + "absent.log... NOT FOUND.\n"
             "    reason: no file named absent.log in " + base + "feeds" + Sep + "\n",
             "    PATH= directory " + base + "missing-dir" + Sep + " does not exist\n"
             "Looking for " + base + "missing-dir" + Sep + "lost.log... NOT FOUND.\n"
             "    reason: " + base + "missing-dir" + Sep + " does not exist\n",
             "    PATH= directory " + base + "a-file" + Sep + " is not a directory\n"
             "Looking for " + base + "a-file" + Sep + "under-a-file.log... NOT FOUND.\n"
             "    reason: " + base + "a-file" + Sep + " is not a directory\n",
         }) {
        EXPECT_NE(dry.output.find(lines), std::string::npos) << lines << "\nin:\n" << dry.output;
    }

    // The report printed is the one the next run writes (the header aside:
    // its time may differ by a second), with the console's line breaks;
    // the verdict follows it.
    const std::string verdict = "Dry run: 4 entries, 3 not found, 0 problems in the list; a run now would end with "
                                "exit code 1 (some file missing).\n";
    ASSERT_EQ(runProgram(Program, {base}, dir.str()).exitCode, 1);
    std::string written = withoutCarriageReturns(dir.read("fmreport.txt"));
    ASSERT_EQ(written.rfind("MRV Fenmar Report for ", 0), 0u);
    EXPECT_EQ(afterLineStarting(dry.output, "MRV Fenmar Report for "),
              written.substr(written.find('\n') + 1) + verdict);
}

TEST(DryRunProcessTest, ExitCodesAreARunsAndNothingChanges) {
    struct Case {
        const char* what;
        bool withList;
        std::string argument;
        int exitCode;
    };
    const Case cases[] = {
        {"every file found", true, "", 0},
        {"a file missing", true, "missing", 1},
        {"directory too short", true, "x", 2},
        {"no list", false, "", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        dir.write("feeds/present.log", "x");
        dir.write("fenmar.tmp", "left by an earlier run");
        if (c.withList) dir.write("fenmar.cfg", "present.log 0 1\r\n");
        std::string argument = c.argument.empty() ? dir.str() + Sep + "feeds" : c.argument;
        const std::map<std::string, std::string> before = snapshot(dir);
        ProcessResult result = runProgram(Program, {"--dry-run", argument}, dir.str());
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_EQ(snapshot(dir), before);
    }
}

#ifndef _WIN32
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The report that the dry run prints goes through a scratch file, not
// memory: a dry run of 200000 entries prints it whole under an address
// space limit that a report held in memory, as it grows, would exceed.
TEST(DryRunProcessTest, LongReportNeedsNoMoreMemory) {
    ScratchDir dir;
    std::string list = "PATH=" + dir.str() + "/nowhere/\r\n";
    for (int i = 0; i < 200000; ++i) list += "feed_" + std::to_string(i) + ".log 0 5\r\n";
    dir.write("fenmar.cfg", list);
    ChildSetup setup;
    setup.addressSpaceLimit = 24000LL << 10;
    ProcessResult result = runProgram(Program, {"--dry-run", dir.str()}, dir.str(), setup);
    EXPECT_EQ(result.exitCode, 1);
    std::size_t reported = 0;
    for (std::size_t at = result.output.find("***LOGS MISSING"); at != std::string::npos;
         at = result.output.find("***LOGS MISSING", at + 1)) {
        ++reported;
    }
    EXPECT_EQ(reported, 200000u);
}
#endif

// A directory that the account of the run may not search: the dry run says
// so, run as an account other than root (which may search anything).
TEST(DryRunProcessTest, DirectoryThatTheAccountMayNotSearchIsNamed) {
    const std::string setpriv = "/usr/bin/setpriv";
    if (::geteuid() != 0 || !std::filesystem::exists(setpriv)) GTEST_SKIP() << "needs root and " << setpriv;
    ScratchDir dir;
    dir.write("secret/file.log", "x");
    std::filesystem::permissions(dir / "secret", std::filesystem::perms::owner_all);
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
    std::string secret = dir.str() + "/secret/";
    dir.write("fenmar.cfg", "PATH=" + secret + "\r\nfile.log\r\n");
    const std::map<std::string, std::string> before = snapshot(dir);
    ProcessResult result = runProgram(setpriv,
                                      {"--reuid=65534", "--regid=65534", "--clear-groups", Program, "--dry-run", "/tmp"},
                                      dir.str());
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("    PATH= directory " + secret + " may not be searched (access denied)\n"
                                 "Looking for " + secret + "file.log... NOT FOUND.\n"
                                 "    reason: " + secret + " may not be searched (access denied)\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(snapshot(dir), before);
}
#endif

}  // namespace
}  // namespace fenmar::testing
