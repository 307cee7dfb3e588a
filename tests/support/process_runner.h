// Starting the real program in a directory and collecting what it prints.
#ifndef FENMAR_TESTS_SUPPORT_PROCESS_RUNNER_H
#define FENMAR_TESTS_SUPPORT_PROCESS_RUNNER_H

#include <string>
#include <vector>

namespace fenmar::testing {

struct ProcessResult {
    int exitCode = -1;   // -1 when the program could not be started
    std::string output;  // everything it wrote to standard output
};

// Runs `program` with `arguments` (argument zero is `program` itself) in
// `workingDirectory`, with no standard input, and waits for it to end.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory);

#ifndef _WIN32
// A hostile start for the program (POSIX only).
struct ChildSetup {
    long long fileSizeLimit = -1;      // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; -1 none
    long long addressSpaceLimit = -1;  // RLIMIT_AS in bytes; -1 none
    long long openFileLimit = -1;      // RLIMIT_NOFILE; -1 none
    bool closeStandardInput = false;   // descriptor 0 closed at start instead of the null device
    bool closeStandardOutput = false;  // descriptor 1 closed at start (no output is collected)
    bool closeStandardError = false;
    bool outputToClosedPipe = false;   // output a pipe that nobody reads, SIGPIPE at its default
    unsigned timeLimitSeconds = 0;     // SIGALRM ends a program that runs longer; 0 none
    bool errorsWithOutput = false;     // standard error into the output, as a scheduler's log has both
    // Faults of the system made by the test shim (tests/support/fault_shim.cpp),
    // preloaded when not empty: its FENMAR_TEST_FAULTS.
    std::string faults;
    // The shim preloaded for them: the build's own when empty.
    std::string faultShim;
};

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const ChildSetup& setup);
#endif

// Starts `program` like runProgram but does not wait; answers a process id
// that killProcess and waitProcess take.
long startProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory);
#ifndef _WIN32
long startProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory, const ChildSetup& setup);
#endif
void killProcess(long process);
int waitProcess(long process);

#ifdef _WIN32
// Starts `program` like startProgram, with its standard output on a pipe,
// and reads that up to the end of its first line, which goes to `line`
// without the line break. The program goes on; waitProcess collects it.
// Answers -1 as startProgram does, and `line` is then empty (Windows only:
// the tests of files held open by another program need it).
long startProgramAndReadLine(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingDirectory, std::string& line);
#endif

// A program whose standard output is a pipe that nobody reads until it is
// collected: one that writes more than the pipe holds waits in a write,
// in the middle of its work, for as long as the test wants. Collected by
// the destructor when the test did not.
class HeldProgram {
public:
    HeldProgram(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& workingDirectory);
    ~HeldProgram();
    HeldProgram(const HeldProgram&) = delete;
    HeldProgram& operator=(const HeldProgram&) = delete;

    bool started() const { return process_ >= 0; }
    // Waits until `bytes` of its output wait in the pipe (at most 64 KiB);
    // false when it ends or a minute passes first.
    bool waitForOutput(std::size_t bytes);
    // Reads the rest of its output and waits for it to end.
    ProcessResult collect();

private:
    long process_ = -1;
    std::string raw_;
#ifdef _WIN32
    void* readEnd_ = nullptr;
#else
    int readEnd_ = -1;
#endif
};

}  // namespace fenmar::testing

#endif
