// The real program's --version, --help and --dry-run, in a scratch directory.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/other_account.h"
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

// The dry run's last line.
std::string verdictOf(const std::string& output) {
    std::string::size_type start = output.rfind('\n', output.size() < 2 ? 0 : output.size() - 2);
    return start == std::string::npos ? output : output.substr(start + 1);
}

std::string foreseen(int code, const std::string& why) {
    return "; a run now would end with exit code " + std::to_string(code) + " (" + why + ").\n";
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A directory with one watched file found, as a run would find it.
void prepareFound(const ScratchDir& dir) {
    dir.write("feeds/present.log", "x");
    dir.write("fenmar.cfg", "present.log 0 1\r\n");
}

#ifdef _WIN32
// Wine replaces a read-only file by a rename, which Windows refuses.
bool underWine() {
    HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// The verdict of a dry run foresees what a run started next in the same
// directory, by the same account, ends with; the dry run changes nothing.
TEST(DryRunProcessTest, VerdictForeseesWhatARunEndsWith) {
    struct Case {
        const char* what;
        void (*prepare)(const ScratchDir&);
        bool asNobody;  // run both as an account other than root
        int code;
        std::string why;
        bool windowsOnly = false;  // the run ends so on Windows, but not under Wine
    };
    const Case cases[] = {
        {"every file found", [](const ScratchDir&) {}, false, 0, "no file missing"},
        {"a directory at fmreport.txt", [](const ScratchDir& dir) { dir.write("fmreport.txt/x", ""); }, false, 6,
         "fmreport.txt is a directory"},
        {"a directory at fenmar.tmp", [](const ScratchDir& dir) { dir.write("fenmar.tmp/x", ""); }, false, 3,
         "fenmar.tmp is a directory"},
#ifdef _WIN32
        {"a read-only fmreport.txt",
         [](const ScratchDir& dir) {
             dir.write("fmreport.txt", "old report\r\n");
             std::filesystem::permissions(dir / "fmreport.txt", std::filesystem::perms::owner_read);
         },
         false, 6, "fmreport.txt is read-only", true},
#else
        // A mode that forbids writing does not keep a rename from
        // replacing the file.
        {"a read-only fmreport.txt",
         [](const ScratchDir& dir) {
             dir.write("fmreport.txt", "old report\r\n");
             std::filesystem::permissions(dir / "fmreport.txt", std::filesystem::perms::owner_read);
         },
         false, 0, "no file missing"},
        {"a directory the account may not write", [](const ScratchDir&) {}, true, 3, "cannot create files here"},
        // The sticky bit: only a file's owner replaces it.
        {"a list of root's in a sticky directory",
         [](const ScratchDir& dir) {
             using std::filesystem::perms;
             std::filesystem::permissions(dir.path(), perms::all | perms::sticky_bit);
         },
         true, 5, "fenmar.cfg may not be replaced"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
#ifndef _WIN32
        if (c.asNobody && !canRunAsNobody()) continue;
#endif
        ScratchDir dir;
        prepareFound(dir);
        c.prepare(dir);
        std::string feeds = dir.str() + Sep + "feeds";
        auto run = [&](const std::vector<std::string>& arguments) {
#ifndef _WIN32
            if (c.asNobody) return runProgram(Setpriv, asNobody(Program, arguments), dir.str());
#endif
            return runProgram(Program, arguments, dir.str());
        };
        const std::map<std::string, std::string> before = snapshot(dir);
        ProcessResult dry = run({"--dry-run", feeds});
        EXPECT_EQ(dry.exitCode, 0) << dry.output;
        EXPECT_EQ(verdictOf(dry.output),
                  "Dry run: 1 entry, 0 not found, 0 problems in the list" + foreseen(c.code, c.why));
        EXPECT_EQ(snapshot(dir), before);
#ifdef _WIN32
        if (c.windowsOnly && underWine()) continue;
#endif
        EXPECT_EQ(run({feeds}).exitCode, c.code);
    }
}

// A list whose run or dry run prints several times what a pipe holds, so
// that it waits in the middle of its output for as long as the test does
// not read it.
void prepareLongList(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir / "feeds");
    std::ofstream(dir / "feeds" / "present.log", std::ios::binary) << "x";
    std::string list;
    for (int i = 0; i < 4000; ++i) {
        list += i % 2 == 0 ? "present.log 0 1\r\n" : "absent_" + std::to_string(i) + ".log\r\n";
    }
    std::ofstream(dir / "fenmar.cfg", std::ios::binary) << list;
}

void prepareLongList(const ScratchDir& dir) { prepareLongList(dir.path()); }

// A run in progress in `work`, started by `startRun`, is seen by a dry run
// by `dryRun`; once the run has ended, no more.
template <typename Start, typename Run>
void expectRunInProgressSeen(const std::string& work, Start startRun, Run dryRun) {
    std::string feeds = work + Sep + "feeds";
    {
        HeldProgram run = startRun(feeds);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitForOutput(16384));
        ProcessResult dry = dryRun(feeds);
        EXPECT_EQ(dry.exitCode, 1) << dry.output;
        EXPECT_TRUE(endsWith(dry.output, foreseen(3, "another run is using this directory"))) << verdictOf(dry.output);
        EXPECT_EQ(run.collect().exitCode, 1);
    }
    ProcessResult dry = dryRun(feeds);
    EXPECT_TRUE(endsWith(dry.output, foreseen(1, "some file missing"))) << verdictOf(dry.output);
}

// While a run goes on, the dry run sees the directory held, whichever
// kind of lock the run holds and whatever the dry run's account may open
// itself: a run by root locks the directory (and the list), a run by the
// account that owns a directory of mode 0333, which may not read it, only
// the list.
TEST(DryRunProcessTest, RunInProgressIsSeen) {
    struct Case {
        const char* what;
        bool runAsNobody;
        bool dryRunAsNobody;
    };
    const Case cases[] = {
        {"both by the same account", false, false},
#ifndef _WIN32
        {"a run by root, a dry run by the account of a 0333 directory", false, true},
        {"a run by the account of a 0333 directory, a dry run by root", true, false},
        {"both by the account of a 0333 directory", true, true},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        prepareLongList(dir);
#ifndef _WIN32
        bool nobody = c.runAsNobody || c.dryRunAsNobody;
        if (nobody && !canRunAsNobody()) {
            std::cout << "skipped (needs root and " << Setpriv << "): " << c.what << "\n";
            continue;
        }
        if (nobody) makeWriteOnly(dir);
#endif
        auto as = [&](bool byNobody, const std::vector<std::string>& arguments) {
#ifndef _WIN32
            if (byNobody) return std::pair{Setpriv, asNobody(Program, arguments)};
#else
            static_cast<void>(byNobody);
#endif
            return std::pair{Program, arguments};
        };
        expectRunInProgressSeen(
            dir.str(),
            [&](const std::string& feeds) {
                auto [program, arguments] = as(c.runAsNobody, {feeds});
                return HeldProgram(program, arguments, dir.str());
            },
            [&](const std::string& feeds) {
                auto [program, arguments] = as(c.dryRunAsNobody, {"--dry-run", feeds});
                return runProgram(program, arguments, dir.str());
            });
    }
}

// The dry run never takes the run's lock: a run started while a dry run
// is in the middle of its list is not refused.
TEST(DryRunProcessTest, DryRunInProgressTakesNoLock) {
    ScratchDir dir;
    prepareLongList(dir);
    std::string feeds = dir.str() + Sep + "feeds";
    HeldProgram dry(Program, {"--dry-run", feeds}, dir.str());
    ASSERT_TRUE(dry.started());
    ASSERT_TRUE(dry.waitForOutput(16384));
    ProcessResult run = runProgram(Program, {feeds}, dir.str());
    EXPECT_EQ(run.output.find("Another Fenmar run"), std::string::npos) << run.output;
    EXPECT_NE(run.exitCode, 3);
#ifndef _WIN32
    EXPECT_EQ(run.exitCode, 1);
#endif
    ProcessResult ended = dry.collect();
    EXPECT_EQ(ended.exitCode, 1);
}

#ifdef __linux__
// Holds an exclusive flock on `path` for its lifetime, as a run holds its
// directory or its list.
class HeldFlock {
public:
    explicit HeldFlock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldFlock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldFlock(const HeldFlock&) = delete;
    HeldFlock& operator=(const HeldFlock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

// A flock that another process holds on the directory or on the list is
// another run's, whichever the dry run's account may open itself: root may
// read the directory, the account that owns a directory of mode 0333 may
// not. Once it is released, the dry run sees no run.
TEST(DryRunProcessTest, FlockOfAnotherProcessIsSeen) {
    struct Case {
        const char* what;
        const char* locked;  // under the directory
        bool asNobody;
        int runCode;  // a run's, by the same account, while it is held; -1 not asked
    };
    const Case cases[] = {
        {"the directory, by root", ".", false, 3},
        {"the list, by root", "fenmar.cfg", false, 3},
        // A run that may not open the directory looks only at the list;
        // every run locks that too, so a lock on the directory alone is no
        // run's, but the dry run still counts it.
        {"the directory, by the account of a 0333 directory", ".", true, -1},
        {"the list, by the account of a 0333 directory", "fenmar.cfg", true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asNobody && !canRunAsNobody()) {
            std::cout << "skipped (needs root and " << Setpriv << "): " << c.what << "\n";
            continue;
        }
        ScratchDir dir;
        prepareFound(dir);
        std::string feeds = dir.str() + "/feeds";
        if (c.asNobody) makeWriteOnly(dir);
        auto run = [&](const std::vector<std::string>& arguments) {
            if (c.asNobody) return runProgram(Setpriv, asNobody(Program, arguments), dir.str());
            return runProgram(Program, arguments, dir.str());
        };
        {
            HeldFlock held(dir.str() + "/" + c.locked);
            ASSERT_TRUE(held.locked());
            ProcessResult dry = run({"--dry-run", feeds});
            EXPECT_EQ(dry.exitCode, 0) << dry.output;
            EXPECT_TRUE(endsWith(dry.output, foreseen(3, "another run is using this directory")))
                << verdictOf(dry.output);
            if (c.runCode >= 0) {
                EXPECT_EQ(run({feeds}).exitCode, c.runCode);
            }
        }
        ProcessResult dry = run({"--dry-run", feeds});
        EXPECT_TRUE(endsWith(dry.output, foreseen(0, "no file missing"))) << verdictOf(dry.output);
    }
}

// On a btrfs subvolume the system names a lock by the device of the whole
// file system, which is not the one that stat answers for a file there.
TEST(DryRunProcessTest, RunInProgressIsSeenOnABtrfsSubvolume) {
    auto tool = [](const char* name) {
        for (const char* directory : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
            std::string path = std::string(directory) + name;
            if (::access(path.c_str(), X_OK) == 0) return path;
        }
        return std::string();
    };
    const std::string mkfs = tool("mkfs.btrfs");
    const std::string btrfs = tool("btrfs");
    const std::string mount = tool("mount");
    const std::string umount = tool("umount");
    if (::geteuid() != 0 || mkfs.empty() || btrfs.empty() || mount.empty() || umount.empty()) {
        GTEST_SKIP() << "needs root, mount and mkfs.btrfs and btrfs (btrfs-progs)";
    }
    ScratchDir dir;
    ASSERT_TRUE(dir.writeSparse("btrfs.img", 300ull << 20));
    ProcessResult made = runProgram(mkfs, {"-q", dir.str() + "/btrfs.img"}, dir.str());
    if (made.exitCode != 0) GTEST_SKIP() << "mkfs.btrfs cannot make one here: " << made.output;
    std::filesystem::create_directory(dir / "mnt");
    const std::string mounted = dir.str() + "/mnt";
    ProcessResult loop = runProgram(mount, {"-o", "loop", dir.str() + "/btrfs.img", mounted}, dir.str());
    if (loop.exitCode != 0) GTEST_SKIP() << "cannot mount a btrfs on a loop device here: " << loop.output;
    struct Unmount {
        std::string umount;
        std::string mounted;
        ~Unmount() { runProgram(umount, {mounted}, "/"); }
    } unmount{umount, mounted};
    ASSERT_EQ(runProgram(btrfs, {"-q", "subvolume", "create", mounted + "/sub"}, dir.str()).exitCode, 0);
    const std::string work = mounted + "/sub/work";
    prepareLongList(work);
    expectRunInProgressSeen(
        work, [&](const std::string& feeds) { return HeldProgram(Program, {feeds}, work); },
        [&](const std::string& feeds) { return runProgram(Program, {"--dry-run", feeds}, work); });
}
#endif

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

// A tmpfs of `size` bytes mounted on `path` for its lifetime, where this
// process may mount one.
class SmallTmpfs {
public:
    SmallTmpfs(const std::string& path, const std::string& size) : path_(path) {
        mounted_ = runProgram("/usr/bin/mount", {"-t", "tmpfs", "-o", "size=" + size, "tmpfs", path}, "/").exitCode == 0;
    }
    ~SmallTmpfs() {
        if (mounted_) runProgram("/usr/bin/umount", {path_}, "/");
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Where the scratch file fails (TMPDIR full, or none to be had there), the
// report is kept in memory and printed whole; one of more than 4 MiB is
// printed up to the end of a line, and then a note says where and why.
// Neither changes the dry run's exit code or its verdict.
TEST(DryRunProcessTest, ReportWithoutAWorkingScratchFile) {
    ScratchDir dir;
    ScratchDir places;
    std::filesystem::create_directory(places / "full");
    std::filesystem::create_directory(places / "limited");
    SmallTmpfs tmpfs(places.str() + "/full", "64k");
    const std::string note = "NOTE: report cut short: ";
    struct Case {
        const char* what;
        std::string tmpdir;
        long long fileSizeLimit;
        std::string reason;
    };
    const Case cases[] = {
        {"a full TMPDIR", places.str() + "/full", -1, "No space left on device"},
        {"a scratch file larger than the process may write", places.str() + "/limited", 64 << 10, "File too large"},
        {"no TMPDIR", places.str() + "/none", -1, "No such file or directory"},
    };
    // About 1 MiB of report lines, and about 6.
    for (int entries : {16000, 100000}) {
        std::string list = "PATH=" + dir.str() + "/nowhere/\r\n";
        for (int i = 0; i < entries; ++i) list += "feed_" + std::to_string(i) + ".log 0 5\r\n";
        dir.write("fenmar.cfg", list);
        auto dryRun = [&](const std::string& tmpdir, long long fileSizeLimit) {
            ChildSetup setup;
            setup.fileSizeLimit = fileSizeLimit;
            return runProgram("/usr/bin/env", {"TMPDIR=" + tmpdir, Program, "--dry-run", dir.str()}, dir.str(), setup);
        };
        ProcessResult whole = dryRun(places.str(), -1);
        ASSERT_EQ(whole.exitCode, 1);
        const std::string report = afterLineStarting(whole.output, "MRV Fenmar Report for ");
        const std::string verdict = verdictOf(whole.output);
        ASSERT_EQ(report.find(note), std::string::npos);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(entries) + " entries");
            if (c.tmpdir == places.str() + "/full" && !tmpfs.mounted()) {
                std::cout << "skipped (cannot mount a tmpfs here): " << c.what << "\n";
                continue;
            }
            ProcessResult dry = dryRun(c.tmpdir, c.fileSizeLimit);
            EXPECT_EQ(dry.exitCode, whole.exitCode);
            std::string printed = afterLineStarting(dry.output, "MRV Fenmar Report for ");
            if (report.size() - verdict.size() < (4u << 20)) {
                EXPECT_TRUE(printed == report) << printed.substr(0, 200) << "\n...\n"
                                               << printed.substr(printed.size() - std::min<std::size_t>(printed.size(), 500));
                continue;
            }
            std::size_t cut = printed.find("\n" + note);
            if (cut == std::string::npos) {
                ADD_FAILURE() << "no note before " << verdictOf(dry.output);
                continue;
            }
            ++cut;
            EXPECT_GT(cut, std::size_t{4000} << 10);
            EXPECT_EQ(printed.compare(0, cut, report, 0, cut), 0);
            EXPECT_EQ(printed.substr(cut), note + c.tmpdir + ": " + c.reason + "\n" + verdict);
        }
    }
}

// A directory that the account of the run may not search: the dry run says
// so, run as an account other than root (which may search anything).
TEST(DryRunProcessTest, DirectoryThatTheAccountMayNotSearchIsNamed) {
    if (!canRunAsNobody()) GTEST_SKIP() << "needs root and " << Setpriv;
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
    ProcessResult result = runProgram(Setpriv, asNobody(Program, {"--dry-run", "/tmp"}), dir.str());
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
