// Running the real program as an account other than root (POSIX): the
// tests run as root, who may read, write and search anything, so a test of
// rights the account lacks drops to "nobody" through setpriv in the child.
#ifndef FENMAR_TESTS_SUPPORT_OTHER_ACCOUNT_H
#define FENMAR_TESTS_SUPPORT_OTHER_ACCOUNT_H

#ifndef _WIN32
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace fenmar::testing {

const std::string Setpriv = "/usr/bin/setpriv";
constexpr unsigned NobodyId = 65534;

// Whether this process may start a program as that account.
bool canRunAsNobody();

// The arguments of setpriv that run `program` with `arguments` as that
// account.
std::vector<std::string> asNobody(const std::string& program, const std::vector<std::string>& arguments);

// Gives the directory and everything in it to that account, which may then
// write and search the directory but not read it (mode 0333).
void makeWriteOnly(const ScratchDir& dir);

}  // namespace fenmar::testing

#endif
#endif
