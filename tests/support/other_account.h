// Running the real program as an account other than root (POSIX): the
// tests run as root, who may read, write and search anything, so a test of
// rights the account lacks drops to "nobody" through setpriv in the child.
// That account runs copies of the program and of the fault shim, made once
// in a directory every account may search: the build may lie where only
// root may go.
#ifndef FENMAR_TESTS_SUPPORT_OTHER_ACCOUNT_H
#define FENMAR_TESTS_SUPPORT_OTHER_ACCOUNT_H

#ifndef _WIN32
#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"

namespace fenmar::testing {

const std::string Setpriv = "/usr/bin/setpriv";
constexpr unsigned NobodyId = 65534;
// A third account, which owns nothing the tests make.
constexpr unsigned StrangerId = 65533;

// Whether this process may start a program as that account.
bool canRunAsNobody();

// The arguments of setpriv that run a copy of `program` with `arguments`
// as that account.
std::vector<std::string> asNobody(const std::string& program, const std::vector<std::string>& arguments);
// The same as the account of `id`.
std::vector<std::string> asAccount(unsigned id, const std::string& program, const std::vector<std::string>& arguments);

// `setup` with a copy of the fault shim that account may load.
ChildSetup forNobody(ChildSetup setup);

// Gives the directory and everything in it to that account, which may then
// write and search the directory but not read it (mode 0333).
void makeWriteOnly(const ScratchDir& dir);

}  // namespace fenmar::testing

#endif
#endif
