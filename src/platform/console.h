#pragma once

#include <string>
#include <vector>

// The command line's console.
namespace zr::platform {

// The program's arguments (without its name) in UTF-8. On Windows they are taken from the
// UTF-16 command line, so that names outside the console's code page arrive whole.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Makes the console show UTF-8 text and the progress line's escape sequences, and makes
// Ctrl+C, Ctrl+Break and closing the console window end the program at once, as the
// interrupt signal does elsewhere: what it held is released by the system, and a download
// left half done is removed by the next check. Nothing to do on Linux.
void prepareConsole();

}  // namespace zr::platform
