#pragma once

#include <ostream>
#include <string>
#include <vector>

// The commands of zodaraziz-cli. Each command lives in its own file and registers itself:
//
//   namespace {
//   int runCheck(const std::vector<std::string>& args, zr::cli::Options& options) { ... }
//   const zr::cli::Registration registration({"check", "check", "Runs ...", 30, runCheck});
//   }
//
// `args` are the words after the command's name. The help lists commands by `order`
// (status 10, ini 20; later commands take 30, 40, ...).
namespace zr::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 2;       // message on stderr
inline constexpr int kExitCheckRunning = 3;  // another check holds the application folder

struct Options {
    std::string appFolder;  // with a trailing '/': --dir or the executable's folder
    std::ostream& out;
    std::ostream& err;
};

struct Command {
    const char* name;
    const char* usage;        // one line per form, without the program's name
    const char* description;  // lines of help text
    int order;
    int (*run)(const std::vector<std::string>& args, Options& options);
};

struct Registration {
    explicit Registration(const Command& command);
};

// Registered commands in help order.
std::vector<Command> commands();

// The whole front end: options, the command and its arguments (argv without argv[0]).
int runMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Prints "<message>\nTry 'zodaraziz-cli --help'.\n" to err; returns kExitFailure.
int usageError(Options& options, const std::string& message);

}  // namespace zr::cli
