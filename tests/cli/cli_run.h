#pragma once

#include <string>
#include <vector>

// Runs the command-line front end, in this process or as the real executable.
namespace zr::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// zr::cli::runMain with string streams.
CliResult runCli(const std::vector<std::string>& args);

// The executable at `program` with `args`, in the folder `workingDir`, stdout going to
// `stdoutPath` when given (else captured).
CliResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingDir, const std::string& stdoutPath = "");

}  // namespace zr::test
