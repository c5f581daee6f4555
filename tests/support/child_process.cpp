/*
 * Starts a program with posix_spawnp, optionally under timeout(1), and collects how it ended. The
 * constructor builds null-terminated argument and environment arrays and sends stdin to /dev/null.
 * It sends stdout and stderr either to one pseudo-terminal or to scratch files, and resets SIGPIPE
 * and SIGXFSZ to their default actions in the child. wait() drains the terminal, reaps the child
 * and reads the files into a ChildResult, whose predicates decode the wait status. The destructor
 * kills and reaps a child that was never waited for, then removes the scratch files this object
 * created.
 */
#include "child_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zr::test {
namespace {

// An unreadable or missing file gives an empty string, not an exception.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
}

// The pointers point into the strings' own buffers, so `strings` must outlive the spawn call and
// stay unchanged until then; the trailing nullptr ends the array as posix_spawn expects.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// A new empty file for a child's output; its path.
std::string scratchFile() {
    // mkstemp replaces the XXXXXX in place, which is why path.data() is passed. The descriptor is
    // closed at once because the child reopens the file by its path.
    const char* tmp = std::getenv("TMPDIR");
    std::string path =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zr-child-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
    ::close(fd);
    return path;
}

}  // namespace

bool ChildResult::exitedWith(int code) const {
    // A process ended by a signal never matches, whatever the code.
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool ChildResult::killedBy(int signal) const {
    return WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

bool ChildResult::signalled() const {
    return WIFSIGNALED(status);
}

int ChildResult::exitCode() const {
    // Stopped or continued statuses also give -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// For a program that exited with 1, this gives "exit status 1\nstdout:\n…\nstderr:\n…".
std::string ChildResult::describe() const {
    std::string text;
    if (WIFEXITED(status)) {
        text = "exit status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        text = "signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) +
               ")";
    } else {
        text = "wait status " + std::to_string(status);
    }
    return text + "\nstdout:\n" + out + "\nstderr:\n" + err;
}

Child::Child(const std::vector<std::string>& argv, const ChildOptions& options) {
    std::vector<std::string> args;
    // With seconds 60 and argv {"cli", "check"}, args becomes {"timeout", "-s", "KILL", "60",
    // "cli", "check"}, so PATH is searched for timeout rather than for the program.
    if (options.seconds > 0) args = {"timeout", "-s", "KILL", std::to_string(options.seconds)};
    args.insert(args.end(), argv.begin(), argv.end());
    // A copy, because pointers() needs mutable strings.
    std::vector<std::string> env = options.environment;
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int terminalSide = -1;
    if (options.terminal) {
        if (::openpty(&terminal_, &terminalSide, nullptr, nullptr, nullptr) != 0) {
            throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") +
                                     std::strerror(errno));
        }
        ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_adddup2(&actions, terminalSide, 1);
        posix_spawn_file_actions_adddup2(&actions, terminalSide, 2);
        // After the dup2 calls, only fds 1 and 2 in the child refer to the terminal's other side.
        posix_spawn_file_actions_addclose(&actions, terminalSide);
    } else {
        outPath_ = options.stdoutPath.empty() ? scratchFile() : options.stdoutPath;
        errPath_ = scratchFile();
        // Opened without O_CREAT, so the file must exist; scratchFile made both, and a given
        // stdoutPath must already exist.
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_TRUNC, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
        if (!options.stdoutPath.empty()) outPath_.clear();  // not ours to read or remove
    }
    if (!options.workingDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    // Ignored dispositions survive exec, so without SETSIGDEF a test program that ignores SIGPIPE
    // would pass that on.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawnp(&pid_, argp[0], &actions, &attributes, argp.data(),
                                options.environment.empty() ? environ : envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy is closed so that, once the child and its descendants exit, reading
    // terminal_ ends with EIO.
    if (terminalSide >= 0) ::close(terminalSide);
    // posix_spawnp returns the error number rather than setting errno.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
}

Child::~Child() {
    if (!waited_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        // Reaping after SIGKILL leaves no zombie; waitpid is retried when a signal interrupts it.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (terminal_ >= 0) ::close(terminal_);
    if (!outPath_.empty()) ::unlink(outPath_.c_str());
    if (!errPath_.empty()) ::unlink(errPath_.c_str());
}

ChildResult Child::wait() {
    ChildResult result;
    if (terminal_ >= 0) {
        // Read until the last holder of the terminal's other side has closed it (EIO), so
        // the program never blocks on a full terminal.
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(terminal_, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            result.out.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Reaping happens only after the terminal has been drained.
    while (::waitpid(pid_, &result.status, 0) < 0 && errno == EINTR) {
    }
    // Marks the child as reaped, so the destructor neither kills nor waits for it again.
    waited_ = true;
    // The files are read after the exit, so they hold everything the child wrote. In terminal mode
    // err stays empty.
    if (!outPath_.empty()) result.out = readAll(outPath_);
    if (!errPath_.empty()) result.err = readAll(errPath_);
    return result;
}

void killProcess(pid_t pid) {
    ::kill(pid, SIGKILL);
}

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    Child child(argv, options);
    return child.wait();
}

}  // namespace zr::test
