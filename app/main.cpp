// The program's entry point: the real platform and standard output.
#include <iostream>

#include "app/run.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::unique_ptr<fenmar::Platform> platform = fenmar::makeSystemPlatform();
    int code = fenmar::runFenmar(argc, argv, *platform, std::cout);
    std::cout.flush();
    return code;
}
