// Why a run ended with 2 to 6, for its one line on standard error.
//
// A run (and a dry run) notes each failure that decides its exit code
// where it meets it: the file (or the working directory itself) and the
// system's words for the call that failed, taken at once from the
// platform, or what was found instead ("in use by another run"). The last
// one noted is the run's, since a later failure decides the exit code over
// an earlier one (a sync that fails after a report that could not be
// moved). The line is made only at the end, once the console is flushed:
// "fenmar: FILE in DIRECTORY: WHY", "fenmar: DIRECTORY: WHY", or for a
// command line that runs nothing "fenmar: WHY".
#ifndef FENMAR_APP_FAILURE_NOTE_H
#define FENMAR_APP_FAILURE_NOTE_H

#include <string>
#include <utility>

// platform.h before console_text.h: a text there shares an enumerator's name.
#include "platform/platform.h"
#include "app/console_text.h"

namespace fenmar {

class FailureNote {
public:
    explicit FailureNote(Platform& platform) : platform_(platform) {}

    // `file` (null: the working directory itself) failed for `why`.
    void note(const char* file, std::string why) {
        file_ = file;
        why_ = why.empty() ? std::string(NoReason) : std::move(why);
        noted_ = true;
        usage_ = false;
    }
    // The command line runs nothing, for `why`.
    void noteUsage(const char* why) {
        note(nullptr, why);
        usage_ = true;
    }
    // The same in the system's words for the last call that failed.
    void noteSystem(const char* file) { note(file, platform_.lastFailure()); }

    // "fenmar: FILE in DIRECTORY: WHY" (or "fenmar: DIRECTORY: WHY"), or
    // empty when nothing was noted.
    std::string line() const {
        if (!noted_) return std::string();
        std::string line = FailureLinePrefix;
        if (usage_) return line + why_;
        std::string directory = platform_.workingDirectoryName();
        if (file_ != nullptr) {
            line += file_;
            line += " in ";
        }
        line += directory.empty() ? std::string(".") : directory;
        line += ": ";
        line += why_;
        return line;
    }

private:
    static constexpr const char* NoReason = "failed";
    Platform& platform_;
    const char* file_ = nullptr;
    std::string why_;
    bool noted_ = false;
    bool usage_ = false;
};

}  // namespace fenmar

#endif
