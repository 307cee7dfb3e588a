/*
 * Prepares command lines, file copies and ownership so that a test running as root can start a
 * program with fewer rights. The argument builders and the shim setup both go through one shared
 * directory of copies, filled on demand; the caller starts setpriv itself with the returned
 * arguments.
 */
#include "tests/support/other_account.h"

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>

namespace fenmar::testing {

namespace {

// Lets every account read and search or run `file`.
void openToAll(const std::filesystem::path& file) {
    using std::filesystem::perms;
    std::filesystem::permissions(file, perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
}

// A copy of `file` that every account may run, made once for the whole
// test program in a directory removed at its end.
std::string reachableCopy(const std::string& file) {
    static const ScratchDir copies;
    // Copies are keyed by file name alone, so files passed here must differ in name: a later call
    // with the same name gets the first copy.
    std::filesystem::path copy = copies / std::filesystem::path(file).filename().string();
    if (!std::filesystem::exists(copy)) {
        openToAll(copies.path());
        std::filesystem::copy_file(file, copy);
        openToAll(copy);
    }
    return copy.string();
}

}  // namespace

bool canRunAsNobody() { return ::geteuid() == 0 && std::filesystem::exists(Setpriv); }

std::vector<std::string> asNobody(const std::string& program, const std::vector<std::string>& arguments) {
    return asAccount(NobodyId, program, arguments);
}

std::vector<std::string> asAccount(unsigned id, const std::string& program, const std::vector<std::string>& arguments) {
    // Clearing the supplementary groups matters: setpriv would otherwise keep root's, and their
    // rights with them.
    std::vector<std::string> line{"--reuid=" + std::to_string(id), "--regid=" + std::to_string(id), "--clear-groups",
                                  reachableCopy(program)};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

ChildSetup forNobody(ChildSetup setup) {
#ifdef FENMAR_FAULT_SHIM
    // A path set here takes precedence over the built-in one when the child's environment is made.
    setup.faultShim = reachableCopy(FENMAR_FAULT_SHIM);
#endif
    return setup;
}

void makeWriteOnly(const ScratchDir& dir) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        static_cast<void>(::chown(entry.path().c_str(), NobodyId, NobodyId));
    }
    // The iterator visits only what lies below the directory, which therefore needs its own chown.
    static_cast<void>(::chown(dir.str().c_str(), NobodyId, NobodyId));
    using std::filesystem::perms;
    std::filesystem::permissions(dir.path(), perms::owner_write | perms::owner_exec | perms::group_write |
                                                 perms::group_exec | perms::others_write | perms::others_exec);
}

}  // namespace fenmar::testing

#endif
