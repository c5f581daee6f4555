/*
 * The program's entry point: it prepares the console, takes the arguments from the platform and
 * runs the front end on the standard streams. A failed write of standard output then becomes an
 * error.
 */
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    zr::platform::prepareConsole();
    const std::vector<std::string> args = zr::platform::commandLineArguments(argc, argv);
    int code = zr::cli::runMain(args, std::cout, std::cerr);
    std::cout.flush();
    // Both the C++ stream and the C stdio buffer are flushed and checked, so a failed write of
    // output replaces the command's exit code with kExitFailure.
    if (!std::cout || std::fflush(stdout) != 0) {
        std::cerr << "Unable to write the output\n";
        return zr::cli::kExitFailure;
    }
    return code;
}
