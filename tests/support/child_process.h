#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// Child processes for the tests that run a program as a whole (`zodaraziz-cli`, helpers
// such as setpriv): its output, its exit status or the signal that ended it.
//
//   zr::test::ChildResult r = zr::test::runChild({cli, "--dir", dir, "check"});
//   EXPECT_TRUE(r.exitedWith(1)) << r.describe();
namespace zr::test {

struct ChildOptions {
    std::string workingDir;                // empty: this process's
    std::vector<std::string> environment;  // replaces the environment when not empty
    std::string stdoutPath;                // stdout into this file (e.g. /dev/full) when given
    // stdout and stderr on one pseudo-terminal, as in an interactive shell: everything the
    // program writes to either comes back in `out`, with the terminal's own line endings.
    bool terminal = false;
    // Bounded by timeout(1), which kills the program after this many seconds, so that a hang
    // fails the test instead of blocking it; 0: no bound.
    int seconds = 180;

    // For one-line options: runChild(argv, ChildOptions().inFolder("/").bounded(60)).
    ChildOptions& inFolder(std::string folder) {
        workingDir = std::move(folder);
        return *this;
    }
    ChildOptions& withEnvironment(std::vector<std::string> variables) {
        environment = std::move(variables);
        return *this;
    }
    ChildOptions& stdoutTo(std::string path) {
        stdoutPath = std::move(path);
        return *this;
    }
    ChildOptions& onTerminal(bool on = true) {
        terminal = on;
        return *this;
    }
    ChildOptions& bounded(int limit) {
        seconds = limit;
        return *this;
    }
};

struct ChildResult {
    int status = -1;  // wait status as waitpid gives it
    std::string out;
    std::string err;

    bool exitedWith(int code) const;
    bool killedBy(int signal) const;
    // Ended by a signal. timeout(1) passes a signal that ended its program on as its own.
    bool signalled() const;
    // The exit status; -1 when a signal ended the process.
    int exitCode() const;
    // "exit status N" or "signal N (name)", then what the program printed: for messages.
    std::string describe() const;
};

// A running program: argv[0] is searched in PATH, stdin is /dev/null, SIGPIPE and SIGXFSZ
// have their default actions whatever this test program set. Throws when it cannot start.
// The destructor kills a child that was not waited for.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv, const ChildOptions& options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end and reads what it wrote.
    ChildResult wait();

  private:
    pid_t pid_ = -1;
    int terminal_ = -1;  // the pseudo-terminal's controlling side, when there is one
    std::string outPath_;
    std::string errPath_;
    bool waited_ = false;
#ifdef _WIN32
    struct Windows;  // the process's handle and output files
    Windows* windows_ = nullptr;
#endif
};

// Ends a running program at once: SIGKILL, or on Windows TerminateProcess with exit code 137,
// which killedBy(9) recognises there.
void killProcess(pid_t pid);

// Runs to the end.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace zr::test
