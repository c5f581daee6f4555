#include "cli_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/command.h"

namespace zr::test {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CliResult runCli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    CliResult result;
    result.exitCode = zr::cli::runMain(args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

CliResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& workingDir, const std::string& stdoutPath) {
    char outTemplate[] = "/tmp/zr-cli-out-XXXXXX";
    char errTemplate[] = "/tmp/zr-cli-err-XXXXXX";
    int outFd = stdoutPath.empty() ? ::mkstemp(outTemplate)
                                   : ::open(stdoutPath.c_str(), O_WRONLY | O_CLOEXEC);
    int errFd = ::mkstemp(errTemplate);
    CliResult result;
    if (outFd < 0 || errFd < 0) return result;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (::chdir(workingDir.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(outFd);
    ::close(errFd);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (stdoutPath.empty()) {
        result.out = slurp(outTemplate);
        ::unlink(outTemplate);
    }
    result.err = slurp(errTemplate);
    ::unlink(errTemplate);
    return result;
}

}  // namespace zr::test
