/*
 * Returns the arguments after argv[0], empty when there are none; console preparation does nothing
 * here.
 */
#include "platform/console.h"

namespace zr::platform {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void prepareConsole() {}

}  // namespace zr::platform
