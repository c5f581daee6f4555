#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// Child processes for the tests that run `zodaraziz-cli` as a whole program.
namespace zr::fault::test {

// The command-line program of this build; empty when it was not built.
std::string cliProgram();

struct Finished {
    int status = -1;  // wait status as waitpid gives it
    std::string out;
    std::string err;
    bool exitedWith(int code) const;
    bool killedBy(int signal) const;
    // Ended by a signal. timeout(1) passes a signal that ended its command on as its own.
    bool signalled() const;
    // "exit status N" or "signal N (name)", and what the program printed: for messages.
    std::string describe() const;
};

// Starts argv[0] (searched in PATH) with stdout and stderr into files in `scratch`;
// `environment` replaces the environment when not empty. Throws when it cannot start.
class Child {
  public:
    Child(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
          const std::vector<std::string>& environment = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end and reads what it wrote.
    Finished wait();

  private:
    pid_t pid_ = -1;
    std::filesystem::path out_;
    std::filesystem::path err_;
    bool waited_ = false;
};

// Runs to the end, bounded by timeout(1) (killed after `seconds`) so that a hang fails
// the test instead of blocking it.
Finished run(const std::vector<std::string>& argv, const std::filesystem::path& scratch,
             const std::vector<std::string>& environment = {}, int seconds = 180);

}  // namespace zr::fault::test
