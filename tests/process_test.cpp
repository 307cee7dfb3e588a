// The real program, started in a scratch directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/run_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/types.h>
#include <stdlib.h>
#include <sys/stat.h>
#endif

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

// Rule lines, valid and malformed, are kept byte for byte where they
// stand; the entries around them are found fresh and large enough, so
// only the stamp line is new.
TEST(ProcessTest, ListWithRuleLinesIsWrittenBackByteForByte) {
    ScratchDir dir;
    dir.write("files/a.log", std::string(2048, 'a'));
    dir.write("files/b_1.log", std::string(100, 'b'));
    const std::string before = "; rules for the nightly feeds\r\n;MAXAGE=26h\r\n;minsize=1K\r\n";
    const std::string after = "a.log 0 2048\r\n;MAXAGE=26 h\r\n  ;MINSIZE=5\r\n;MINSIZE=\r\nb_*.log 0 100\r\n"
                              ";MAXAGE=\r\n;MINSIZE=10000000000\r\n\t;maxage=1d\r\n";
    dir.write("fenmar.cfg", before + "1446912000:29937375\r\n" + after);
    ProcessResult result = runProgram(Program, {dir.str() + Separator + "files"}, dir.str());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::string list = dir.read("fenmar.cfg");
    ASSERT_GT(list.size(), before.size() + after.size());
    EXPECT_EQ(list.substr(0, before.size()), before);
    EXPECT_EQ(list.substr(list.size() - after.size()), after);
    EXPECT_TRUE(std::regex_match(list.substr(before.size(), list.size() - before.size() - after.size()),
                                 std::regex("\\d+:\\d+\r\n")));
}

TEST(ProcessTest, ListWrittenWithLoneLineFeedsIsReadBackWithCrLf) {
    ScratchDir dir;
    dir.write("fenmar.cfg", "; one\n\n;two\r\nPATH=nowhere\n   \t\n;last line without a break");
    ProcessResult result = runProgram(Program, {dir.str()}, dir.str());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(dir.read("fenmar.cfg"), "; one\r\n\r\n;two\r\nPATH=nowhere\r\n   \t\r\n;last line without a break\r\n");
}

// The report after its header line and the empty line.
std::string reportLines(const std::string& report) {
    std::size_t body = report.find("\r\n\r\n");
    return body == std::string::npos ? report : report.substr(body + 4);
}

// Files of 4 GiB and more (sparse: nothing is written) are recorded,
// reported and compared whole, run after run: ten digits of size still
// fill the column, twelve get no blanks, and the change is the true
// difference either way.
TEST(ProcessTest, FilesOf5And100GiBAreRecordedReportedAndComparedWhole) {
    ScratchDir dir;
    const std::uint64_t GiB = 1ull << 30;
    ASSERT_TRUE(dir.writeSparse("five.img", 5 * GiB));
    ASSERT_TRUE(dir.writeSparse("hundred.img", 100 * GiB));
    ASSERT_EQ(std::filesystem::file_size(dir / "hundred.img"), 100 * GiB);
    // five.img as a version that kept 32 bits recorded it.
    dir.write("fenmar.cfg", "five.img 0 65535\r\nhundred.img\r\nsmall.txt 0 5\r\n");
    dir.write("small.txt", "four");

    ProcessResult first = runProgram(Program, {dir.str()}, dir.str());
    EXPECT_EQ(first.exitCode, 0) << first.output;
    std::string list = dir.read("fenmar.cfg");
    EXPECT_TRUE(std::regex_match(list, std::regex("\\d+:\\d+\r\nfive\\.img 0 5368709120\r\n"
                                                  "hundred\\.img 0 107374182400\r\nsmall\\.txt 0 4\r\n")))
        << list;
    EXPECT_EQ(reportLines(dir.read("fmreport.txt")),
              "five.img" + std::string(22, ' ') + " \tFilesize = 5368709120 \tChange = 5368643585\r\n" +
                  "hundred.img" + std::string(19, ' ') + " \tFilesize = 107374182400 \tChange = 107374182400\r\n" +
                  "small.txt" + std::string(21, ' ') + " \tFilesize = 4" + std::string(9, ' ') +
                  " \tChange = -1\r\n");

    // The list as written reads back whole: the dump that shrank by half
    // shows it.
    ASSERT_TRUE(dir.writeSparse("hundred.img", 50 * GiB));
    ProcessResult second = runProgram(Program, {dir.str()}, dir.str());
    EXPECT_EQ(second.exitCode, 0) << second.output;
    list = dir.read("fenmar.cfg");
    EXPECT_TRUE(std::regex_match(list, std::regex("\\d+:\\d+\r\nfive\\.img 0 5368709120\r\n"
                                                  "hundred\\.img 0 53687091200\r\nsmall\\.txt 0 4\r\n")))
        << list;
    EXPECT_EQ(reportLines(dir.read("fmreport.txt")),
              "five.img" + std::string(22, ' ') + " \tFilesize = 5368709120 \tChange = 0\r\n" +
                  "hundred.img" + std::string(19, ' ') + " \tFilesize = 53687091200 \tChange = -53687091200\r\n" +
                  "small.txt" + std::string(21, ' ') + " \tFilesize = 4" + std::string(9, ' ') + " \tChange = 0\r\n");
}

#ifndef _WIN32
// Last-write times at the ends of what the system stores: a file dated
// beyond the year 30828 is in the future, so never stale; the newest of a
// wildcard's matches is told apart at 100 ns. The files lie on a tmpfs,
// which keeps such times (ext4 stops at the year 2446).
TEST(ProcessTest, FarFutureFilesAreFreshAndTheNewestMatchIsToldAt100Ns) {
    char pattern[] = "/dev/shm/fenmar-test-XXXXXX";
    if (!std::filesystem::is_directory("/dev/shm") || ::mkdtemp(pattern) == nullptr) {
        GTEST_SKIP() << "needs a tmpfs at /dev/shm";
    }
    struct Removed {
        std::filesystem::path path;
        ~Removed() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } watched{pattern};
    const auto make = [&watched](const char* name, const std::string& bytes, long long seconds, long nanoseconds) {
        std::ofstream(watched.path / name, std::ios::binary) << bytes;
        struct timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                                    {static_cast<time_t>(seconds), nanoseconds}};
        return ::utimensat(AT_FDCWD, (watched.path / name).c_str(), times, 0) == 0;
    };
    ASSERT_TRUE(make("future.log", "written in a far year", 920000000000LL, 0));
    // w_b.log, the small one, is the newer by 200 ns.
    const long long now = static_cast<long long>(::time(nullptr));
    ASSERT_TRUE(make("w_a.log", std::string(500, 'a'), now - 60, 100));
    ASSERT_TRUE(make("w_b.log", "small", now - 60, 300));
    struct stat future;
    ASSERT_EQ(::stat((watched.path / "future.log").c_str(), &future), 0);
    if (future.st_mtime != 920000000000LL) GTEST_SKIP() << "/dev/shm does not keep the time";

    ScratchDir dir;
    dir.write("fenmar.cfg", "PATH=" + watched.path.string() +
                                "/\r\n;MAXAGE=26h\r\nfuture.log\r\n;MINSIZE=100\r\nw_*.log\r\n");
    ProcessResult run = runProgram(Program, {dir.str()}, dir.str());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("/future.log... FOUND.\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("/w_*.log... TOO SMALL.\n"), std::string::npos) << run.output;
    EXPECT_EQ(dir.read("fmreport.txt").find("STALE"), std::string::npos);
}
#endif

#ifndef _WIN32
// Every run that ends with 2 to 6 says why in one line on standard error,
// after all of standard output, which stays as it was: the file, the
// working directory and the system's words, or what was found. A run that
// ends 0 or 1 writes nothing there.
TEST(ProcessTest, FailedRunsSayWhyOnStandardErrorLast) {
    struct Case {
        const char* what;
        std::function<void(const ScratchDir&)> make;
        std::vector<std::string> arguments;  // "DIR" stands for the directory
        std::string faults;
        int code;
        std::string why;  // "DIR" stands for the directory
    };
    const auto list = [](const ScratchDir& d) { d.write("fenmar.cfg", "a.txt\r\n"); };
    const auto fill = [](const ScratchDir& d, const char* name) {
        std::filesystem::create_directory(d / name);
        d.write(std::string(name) + "/inside", "a directory that is not empty");
    };
    const Case cases[] = {
        {"two arguments", list, {"DIR", "DIR"}, "", 2, "fenmar: usage"},
        {"a directory argument too long", list, {std::string(258, 'x')}, "", 2,
         "fenmar: usage: the directory is too long or too short"},
        {"a directory at fenmar.tmp", [&](const ScratchDir& d) { list(d), fill(d, "fenmar.tmp"); }, {"DIR"}, "", 3,
         "fenmar: fenmar.tmp in DIR: Is a directory"},
        {"no lock records", list, {"DIR"}, "flock-enolck", 3, "fenmar: DIR: No locks available"},
        {"no list", [](const ScratchDir&) {}, {"DIR"}, "", 4, "fenmar: fenmar.cfg in DIR: No such file or directory"},
        {"a FIFO for a list", [](const ScratchDir& d) { ::mkfifo((d / "fenmar.cfg").c_str(), 0644); }, {"DIR"}, "",
         4, "fenmar: fenmar.cfg in DIR: not a regular file"},
        {"a directory sync that fails", list, {"DIR"}, "dirsync-eio", 5, "fenmar: DIR: Input/output error"},
        {"a directory at fmreport.txt", [&](const ScratchDir& d) { list(d), fill(d, "fmreport.txt"); }, {"DIR"}, "",
         6, "fenmar: fmreport.txt in DIR: Is a directory"},
        {"a run that finds a file missing", list, {"DIR"}, "", 1, ""},
        {"a dry run without a list", [](const ScratchDir&) {}, {"--dry-run", "DIR"}, "", 4,
         "fenmar: fenmar.cfg in DIR: No such file or directory"},
        {"a dry run of a FIFO", [](const ScratchDir& d) { ::mkfifo((d / "fenmar.cfg").c_str(), 0644); },
         {"--dry-run", "DIR"}, "", 4, "fenmar: fenmar.cfg in DIR: not a regular file"},
        {"a dry run that finds a file missing", list, {"--dry-run", "DIR"}, "", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir plain;
        ScratchDir both;
        c.make(plain);
        c.make(both);
        const auto run = [&c](const ScratchDir& dir, bool errors) {
            std::vector<std::string> arguments;
            for (const std::string& argument : c.arguments) arguments.push_back(argument == "DIR" ? dir.str() : argument);
            ChildSetup setup;
            setup.faults = c.faults;
            setup.errorsWithOutput = errors;
            return runProgram(Program, arguments, dir.str(), setup);
        };
        ProcessResult alone = run(plain, false);
        ProcessResult withErrors = run(both, true);
        EXPECT_EQ(alone.exitCode, c.code);
        EXPECT_EQ(withErrors.exitCode, c.code);
        std::string why = c.why;
        if (std::size_t at = why.find("DIR"); at != std::string::npos) {
            why.replace(at, 3, std::filesystem::canonical(both.path()).string());
        }
        // The two runs may fall into two seconds.
        const std::regex clock("[0-9]{2}h [0-9]{2}m [0-9]{2}s");
        const std::string expected =
            std::regex_replace(std::regex_replace(alone.output, std::regex(plain.str()), both.str()), clock, "") +
            (why.empty() ? "" : why + "\n");
        EXPECT_EQ(std::regex_replace(withErrors.output, clock, ""), expected);
    }
}
#endif

TEST(ProcessTest, GetdatePrintsOnlyTheDateAndTouchesNothing) {
    ScratchDir dir;
    ProcessResult result = runProgram(Program, {"-getdate"}, dir.str());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(std::regex_match(result.output, std::regex("\\d\\d-\\d\\d-\\d{4}\n"))) << result.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace fenmar::testing
