#include "tests/process_runner.h"

#ifdef _WIN32
#error "the Windows process runner is not written yet"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fenmar::testing {

namespace {

long spawn(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& workingDirectory, int outputFd) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(outputFd >= 0 ? outputFd : devNull, 1);
        if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory) {
    ProcessResult result;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return result;
    long child = spawn(program, arguments, workingDirectory, pipeFds[1]);
    ::close(pipeFds[1]);
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
    ::close(pipeFds[0]);
    if (child < 0) return result;
    result.exitCode = waitProcess(child);
    return result;
}

long startProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory) {
    return spawn(program, arguments, workingDirectory, -1);
}

void killProcess(long process) { ::kill(static_cast<pid_t>(process), SIGKILL); }

int waitProcess(long process) {
    int status = 0;
    if (::waitpid(static_cast<pid_t>(process), &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fenmar::testing
#endif
