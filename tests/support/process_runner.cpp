#include "tests/support/process_runner.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <map>

namespace fenmar::testing {

namespace {

// One argument as the C runtime's command-line parser reads it back: bare
// when it holds no blank, tab or quote, otherwise quoted, with the
// backslashes before a quote (or before the closing quote) doubled.
void appendArgument(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
        line += argument;
        return;
    }
    line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') backslashes = 2 * backslashes + 1;
        line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, '\\');
    line += '"';
}

// Argument zero is read up to the next quote, without escapes, so it is
// simply quoted: a path cannot hold a quote.
std::string commandLine(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = '"' + program + '"';
    for (const std::string& argument : arguments) {
        line += ' ';
        appendArgument(line, argument);
    }
    return line;
}

HANDLE openNullDevice() {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
}

// The program's full path in the platform's own form, drive and
// backslashes: a path written with forward slashes (as the build hands it
// over) becomes the path the program would be started by from a console.
// A build directory copied from the machine that built it to a Windows
// machine keeps the program beside the test program, so a program that is
// not where the build put it is looked for there.
std::string fullProgramPath(const std::string& program) {
    char buffer[MAX_PATH];
    DWORD length = ::GetFullPathNameA(program.c_str(), sizeof buffer, buffer, nullptr);
    if (length == 0 || length >= sizeof buffer) return program;
    std::string full(buffer, length);
    if (::GetFileAttributesA(full.c_str()) != INVALID_FILE_ATTRIBUTES) return full;
    length = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    std::string self(buffer, length < sizeof buffer ? length : 0);
    std::size_t selfSlash = self.rfind('\\');
    std::size_t nameSlash = full.rfind('\\');
    if (selfSlash == std::string::npos || nameSlash == std::string::npos) return full;
    std::string beside = self.substr(0, selfSlash) + full.substr(nameSlash);
    return ::GetFileAttributesA(beside.c_str()) != INVALID_FILE_ATTRIBUTES ? beside : full;
}

// Starts the program with standard input and standard error on the null
// device and standard output on `output` (the null device too when it is
// null). Answers the process handle, or null when it did not start.
HANDLE spawn(const std::string& program, const std::vector<std::string>& arguments,
             const std::string& workingDirectory, HANDLE output) {
    HANDLE nullDevice = openNullDevice();
    if (nullDevice == INVALID_HANDLE_VALUE) return nullptr;
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nullDevice;
    startup.StartupInfo.hStdOutput = output != nullptr ? output : nullDevice;
    startup.StartupInfo.hStdError = nullDevice;

    // The child inherits these handles and no other, so that a pipe of a
    // run started at the same time on another thread is never held open
    // by this child.
    HANDLE inherited[2] = {nullDevice, output};
    DWORD inheritedCount = output != nullptr ? 2 : 1;
    SIZE_T listSize = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    bool listed = ::InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
                  ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                              inheritedCount * sizeof(HANDLE), nullptr, nullptr);
    startup.lpAttributeList = listed ? list : nullptr;

    std::string path = fullProgramPath(program);
    std::string line = commandLine(path, arguments);
    PROCESS_INFORMATION process{};
    BOOL started = ::CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                    listed ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr,
                                    workingDirectory.c_str(), &startup.StartupInfo, &process);
    if (listed) ::DeleteProcThreadAttributeList(list);
    ::CloseHandle(nullDevice);
    if (!started) return nullptr;
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

int waitForExit(HANDLE process) {
    DWORD code = 0;
    if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process, &code)) {
        return -1;
    }
    return static_cast<int>(code);
}

// The console output of a Windows program is text: its C runtime writes
// each line break as CR LF. It is read back as text, each CR LF a line
// break, so the tests see the same output as on POSIX.
std::string fromText(const std::string& raw) {
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

// Processes that startProgram started, by id, until waitProcess collects
// them; a killed one answers -1 like a process ended by a signal.
struct Started {
    HANDLE handle;
    bool killed;
};
std::map<long, Started>& startedProcesses() {
    static std::map<long, Started> started;
    return started;
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory) {
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE child = spawn(program, arguments, workingDirectory, writeEnd);
    ::CloseHandle(writeEnd);
    std::string raw;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) raw.append(buffer, got);
    ::CloseHandle(readEnd);
    result.output = fromText(raw);
    if (child == nullptr) return result;
    result.exitCode = waitForExit(child);
    ::CloseHandle(child);
    return result;
}

long startProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory) {
    HANDLE child = spawn(program, arguments, workingDirectory, nullptr);
    if (child == nullptr) return -1;
    long id = static_cast<long>(::GetProcessId(child));
    startedProcesses()[id] = Started{child, false};
    return id;
}

long startProgramAndReadLine(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& workingDirectory, std::string& line) {
    line.clear();
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE child = spawn(program, arguments, workingDirectory, writeEnd);
    ::CloseHandle(writeEnd);
    // One byte at a time: nothing after the line is taken from the pipe.
    std::string raw;
    char c = 0;
    DWORD got = 0;
    while (child != nullptr && ::ReadFile(readEnd, &c, 1, &got, nullptr) && got == 1 && c != '\n') raw += c;
    ::CloseHandle(readEnd);
    if (child == nullptr) return -1;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    line = raw;
    long id = static_cast<long>(::GetProcessId(child));
    startedProcesses()[id] = Started{child, false};
    return id;
}

void killProcess(long process) {
    auto found = startedProcesses().find(process);
    if (found == startedProcesses().end()) return;
    ::TerminateProcess(found->second.handle, 1);
    found->second.killed = true;
}

int waitProcess(long process) {
    auto found = startedProcesses().find(process);
    if (found == startedProcesses().end()) return -1;
    int code = waitForExit(found->second.handle);
    if (found->second.killed) code = -1;
    ::CloseHandle(found->second.handle);
    startedProcesses().erase(found);
    return code;
}

HeldProgram::HeldProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 65536)) return;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE child = spawn(program, arguments, workingDirectory, writeEnd);
    ::CloseHandle(writeEnd);
    readEnd_ = readEnd;
    if (child == nullptr) return;
    process_ = static_cast<long>(::GetProcessId(child));
    startedProcesses()[process_] = Started{child, false};
}

HeldProgram::~HeldProgram() {
    if (process_ >= 0) collect();
    if (readEnd_ != nullptr) ::CloseHandle(static_cast<HANDLE>(readEnd_));
}

bool HeldProgram::waitForOutput(std::size_t bytes) {
    for (int waited = 0; waited < 60000; waited += 5) {
        DWORD available = 0;
        if (!::PeekNamedPipe(static_cast<HANDLE>(readEnd_), nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available >= bytes) return true;
        ::Sleep(5);
    }
    return false;
}

ProcessResult HeldProgram::collect() {
    ProcessResult result;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(static_cast<HANDLE>(readEnd_), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        raw_.append(buffer, got);
    }
    result.output = fromText(raw_);
    if (process_ >= 0) result.exitCode = waitProcess(process_);
    process_ = -1;
    return result;
}

}  // namespace fenmar::testing
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fenmar::testing {

namespace {

// Closes every descriptor above standard error in the child, so that the
// program starts with only the three standard streams, whatever the test
// runner left open (ctest's pipes): a test that counts the descriptors a
// run may use counts them exactly.
void closeInheritedDescriptors() {
#ifdef __linux__
    if (::close_range(3, ~0U, 0) == 0) return;
#endif
    long last = ::sysconf(_SC_OPEN_MAX);
    if (last < 0 || last > 65536) last = 65536;
    for (int fd = 3; fd < static_cast<int>(last); ++fd) ::close(fd);
}

// Applies `setup` in the child, between fork and exec: only calls that are
// safe there.
void applySetup(const ChildSetup& setup) {
    if (setup.fileSizeLimit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(setup.fileSizeLimit);
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(125);
    }
    if (setup.openFileLimit >= 0) {
        // What this process inherited itself (a test runner's log, say)
        // would take places under the limit that the program counts on.
        for (int fd = 3; fd < setup.openFileLimit; ++fd) ::close(fd);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(setup.openFileLimit);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
    }
    if (setup.addressSpaceLimit >= 0) {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(setup.addressSpaceLimit);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(125);
    }
    ::signal(SIGPIPE, SIG_DFL);
    if (setup.closeStandardInput) ::close(0);
    if (setup.closeStandardOutput) ::close(1);
    if (setup.closeStandardError) ::close(2);
    if (setup.timeLimitSeconds > 0) ::alarm(setup.timeLimitSeconds);
}

// The environment of the child: this process's, and the fault shim
// preloaded when `setup` asks for faults. A sanitizer's runtime then no
// longer comes first among the libraries, which it is told to accept.
std::vector<std::string> childEnvironment(const ChildSetup& setup) {
    std::vector<std::string> environment;
    std::string sanitizerOptions = "ASAN_OPTIONS=";
    for (char** variable = environ; *variable != nullptr; ++variable) {
        std::string text = *variable;
        if (!setup.faults.empty() && text.rfind("ASAN_OPTIONS=", 0) == 0) {
            sanitizerOptions = text + ":";
            continue;
        }
        if (!setup.faults.empty() && text.rfind("LD_PRELOAD=", 0) == 0) continue;
        environment.push_back(text);
    }
    if (!setup.faults.empty()) {
        std::string shim = setup.faultShim;
#ifdef FENMAR_FAULT_SHIM
        if (shim.empty()) shim = FENMAR_FAULT_SHIM;
#endif
        if (!shim.empty()) environment.push_back("LD_PRELOAD=" + shim);
        environment.push_back("FENMAR_TEST_FAULTS=" + setup.faults);
        environment.push_back(sanitizerOptions + "verify_asan_link_order=0");
    }
    return environment;
}

long spawn(const std::string& program, const std::vector<std::string>& arguments,
           const std::string& workingDirectory, int outputFd, const ChildSetup& setup) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = childEnvironment(setup);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, 0);
        ::dup2(outputFd >= 0 ? outputFd : devNull, 1);
        if (setup.errorsWithOutput) ::dup2(1, 2);
        if (devNull > 2) ::close(devNull);
        if (outputFd > 2) ::close(outputFd);
        closeInheritedDescriptors();
        if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
        applySetup(setup);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    return child;
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory) {
    return runProgram(program, arguments, workingDirectory, ChildSetup{});
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, const ChildSetup& setup) {
    ProcessResult result;
    int pipeFds[2];
    // Not inherited by a program that another thread starts meanwhile.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
    long child = spawn(program, arguments, workingDirectory, pipeFds[1], setup);
    ::close(pipeFds[1]);
    if (setup.outputToClosedPipe) {
        // The reader goes away before the program writes a byte.
        ::close(pipeFds[0]);
    } else {
        char buffer[65536];
        ssize_t got;
        while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, got);
        ::close(pipeFds[0]);
    }
    if (child < 0) return result;
    result.exitCode = waitProcess(child);
    return result;
}

long startProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory) {
    return spawn(program, arguments, workingDirectory, -1, ChildSetup{});
}

long startProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory, const ChildSetup& setup) {
    return spawn(program, arguments, workingDirectory, -1, setup);
}

void killProcess(long process) { ::kill(static_cast<pid_t>(process), SIGKILL); }

int waitProcess(long process) {
    int status = 0;
    if (::waitpid(static_cast<pid_t>(process), &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HeldProgram::HeldProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return;
    process_ = spawn(program, arguments, workingDirectory, pipeFds[1], ChildSetup{});
    ::close(pipeFds[1]);
    readEnd_ = pipeFds[0];
}

HeldProgram::~HeldProgram() {
    if (process_ >= 0) collect();
    if (readEnd_ >= 0) ::close(readEnd_);
}

bool HeldProgram::waitForOutput(std::size_t bytes) {
    for (int waited = 0; waited < 60000; waited += 5) {
        int available = 0;
        if (::ioctl(readEnd_, FIONREAD, &available) != 0) return false;
        if (static_cast<std::size_t>(available) >= bytes) return true;
        siginfo_t ended{};
        if (::waitid(P_PID, static_cast<id_t>(process_), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid != 0) {
            // Ended (or gone): what it wrote is all there is.
            if (::ioctl(readEnd_, FIONREAD, &available) == 0 && static_cast<std::size_t>(available) >= bytes)
                return true;
            return false;
        }
        ::usleep(5000);
    }
    return false;
}

ProcessResult HeldProgram::collect() {
    ProcessResult result;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(readEnd_, buffer, sizeof buffer)) > 0) raw_.append(buffer, static_cast<std::size_t>(got));
    result.output = raw_;
    if (process_ >= 0) result.exitCode = waitProcess(process_);
    process_ = -1;
    return result;
}

}  // namespace fenmar::testing
#endif
