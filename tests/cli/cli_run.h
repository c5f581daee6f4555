#pragma once

#include <string>
#include <vector>

// Runs the command-line front end in this process. The real executable runs through the
// shared child runner (support/child_process.h).
namespace zr::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// zr::cli::runMain with string streams.
CliResult runCli(const std::vector<std::string>& args);

}  // namespace zr::test
