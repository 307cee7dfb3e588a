// The program's entry point: the real platform and standard output.
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/platform.h"

namespace {

// Standard output through one large buffer, so that the progress lines of
// a long list reach the system in a few large writes. Every flush of the
// stream (the date and time lines, the messages shown at once, the end of
// the program) empties the buffer into stdout and flushes stdout; nothing
// else writes to stdout, so output keeps the order in which it is written.
class ConsoleBuffer final : public std::streambuf {
public:
    ConsoleBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }

    int sync() override { return drain() && std::fflush(stdout) == 0 ? 0 : -1; }

private:
    bool drain() {
        std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
        setp(buffer_, buffer_ + sizeof buffer_);
        return pending == 0 || std::fwrite(buffer_, 1, pending, stdout) == pending;
    }

    char buffer_[64 * 1024];
};

ConsoleBuffer consoleBuffer;

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened, so that no file of the run can take the
    // place of a closed standard stream. Should that fail the run cannot
    // be made safe, and it ends as one whose files cannot be created.
    if (!fenmar::prepareProcess()) return static_cast<int>(fenmar::ExitCode::TempFilesNotCreated);
    std::ostream console(&consoleBuffer);
    std::unique_ptr<fenmar::Platform> platform = fenmar::makeSystemPlatform();
    // The arguments as the platform gives them, with how each is read as a
    // name (on Windows from the wide command line).
    fenmar::ProgramArguments arguments = fenmar::readProgramArguments(argc, argv);
    std::vector<const char*> texts;
    for (const std::string& text : arguments.texts) texts.push_back(text.c_str());
    texts.push_back(nullptr);
    std::string reason;
    int code = static_cast<int>(fenmar::runFenmar(static_cast<int>(arguments.texts.size()), texts.data(),
                                                  *platform, console, fenmar::DefaultLookahead, &reason,
                                                  arguments.encodings.data()));
    console.flush();
    // Why a run failed, after everything on standard output: the
    // schedulers send both streams into one log.
    if (!reason.empty()) {
        reason += '\n';
        std::fwrite(reason.data(), 1, reason.size(), stderr);
        std::fflush(stderr);
    }
    return code;
}
