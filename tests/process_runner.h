// Starting the real program in a directory and collecting what it prints.
#ifndef FENMAR_TESTS_PROCESS_RUNNER_H
#define FENMAR_TESTS_PROCESS_RUNNER_H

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

// Starts `program` like runProgram but does not wait; answers a process id
// that killProcess and waitProcess take.
long startProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory);
void killProcess(long process);
int waitProcess(long process);

}  // namespace fenmar::testing

#endif
