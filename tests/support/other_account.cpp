#include "tests/support/other_account.h"

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>

namespace fenmar::testing {

bool canRunAsNobody() { return ::geteuid() == 0 && std::filesystem::exists(Setpriv); }

std::vector<std::string> asNobody(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> line{"--reuid=" + std::to_string(NobodyId), "--regid=" + std::to_string(NobodyId),
                                  "--clear-groups", program};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

void makeWriteOnly(const ScratchDir& dir) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        static_cast<void>(::chown(entry.path().c_str(), NobodyId, NobodyId));
    }
    static_cast<void>(::chown(dir.str().c_str(), NobodyId, NobodyId));
    using std::filesystem::perms;
    std::filesystem::permissions(dir.path(), perms::owner_write | perms::owner_exec | perms::group_write |
                                                 perms::group_exec | perms::others_write | perms::others_exec);
}

}  // namespace fenmar::testing

#endif
