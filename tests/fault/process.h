#pragma once

#include <string>

#include "support/child_process.h"

// The fault tests run `zodaraziz-cli` as a whole program through the shared child runner.
namespace zr::fault::test {

using zr::test::Child;
using zr::test::ChildOptions;
using zr::test::ChildResult;
using zr::test::runChild;

// The command-line program of this build; empty when it was not built.
inline std::string cliProgram() {
#ifdef ZR_CLI_PROGRAM
    return ZR_CLI_PROGRAM;
#else
    return "";
#endif
}

}  // namespace zr::fault::test
