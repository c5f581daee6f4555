/*
 * Starts a program as a child process with standard input from /dev/null and standard output and
 * error written to child.out and child.err in a scratch folder, then waits for it and reads both
 * files back with its wait status. Child owns the process: wait() reaps it and collects the
 * output, and a Child that was never waited on is killed and reaped when destroyed. run wraps any
 * command in timeout so that a hung program is ended after the given seconds.
 */
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Passed to posix_spawnp when the caller gives no environment, so the child inherits this
// program's own.
extern char** environ;

namespace zr::fault::test {
namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
}

// The pointers aim into the strings' own buffers, so `strings` must outlive the result and stay
// unchanged; the final null ends the array as exec-style argv and envp require.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::string cliProgram() {
#ifdef ZR_CLI_PROGRAM
    return ZR_CLI_PROGRAM;
#else
    return "";
#endif
}

bool Finished::exitedWith(int code) const {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool Finished::killedBy(int signal) const {
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
             const std::vector<std::string>& environment)
    : out_(scratch / "child.out"), err_(scratch / "child.err") {
    // Non-const copies, because pointers needs writable buffers, and they stay alive until the
    // spawn has returned.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment;
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child starts with the usual signal dispositions, whatever this test program set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // The p variant searches PATH for argv[0], so a bare name such as "timeout" is found.
    const int rc = posix_spawnp(&pid_, argp[0], &actions, &attributes, argp.data(),
                                environment.empty() ? environ : envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn reports failure through its return value, not errno, so rc goes to strerror.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

Child::~Child() {
    if (!waited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Retried on EINTR so that the killed child is always reaped rather than left as a zombie.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

Finished Child::wait() {
    Finished result;
    while (::waitpid(pid_, &result.status, 0) < 0 && errno == EINTR) {
    }
    waited_ = true;
    result.out = readAll(out_);
    result.err = readAll(err_);
    return result;
}

Finished run(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
             const std::vector<std::string>& environment, int seconds) {
    // With seconds 30 and argv {"prog", "x"} this becomes {"timeout", "-s", "KILL", "30", "prog",
    // "x"}, so the direct child is timeout, and the status seen is timeout's.
    std::vector<std::string> bounded = {"timeout", "-s", "KILL", std::to_string(seconds)};
    bounded.insert(bounded.end(), argv.begin(), argv.end());
    Child child(bounded, scratch, environment);
    return child.wait();
}

}  // namespace zr::fault::test
