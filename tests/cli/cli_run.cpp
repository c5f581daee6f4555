/*
 * Calls zr::cli::runMain in-process with two string streams and returns its exit code and both
 * captured outputs.
 */
#include "cli_run.h"

#include <sstream>

#include "cli/command.h"

namespace zr::test {

CliResult runCli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CliResult result;
    result.exitCode = zr::cli::runMain(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

}  // namespace zr::test
