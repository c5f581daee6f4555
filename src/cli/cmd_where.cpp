/*
 * Implements the where command: it takes no arguments and prints the application folder that the
 * front end resolved.
 */
#include <string>
#include <vector>

#include "cli/command.h"

namespace zr::cli {
namespace {

int runWhere(const std::vector<std::string>& args, Options& options) {
    // Only the first extra argument is named in the message.
    if (!args.empty()) return usageError(options, "where does not take \"" + args[0] + "\"");
    // Printed as runMain resolved it, with no check that the folder exists.
    options.out << options.appFolder << '\n';
    return kExitOk;
}

const Registration registration({
    "where",
    "where",
    "Prints the application folder: the folder given with --dir, otherwise the\n"
    "folder of this program when it may write there, otherwise\n"
#ifdef _WIN32
    "%LOCALAPPDATA%\\Zu Rodidaziz Uzovavu. The tray program uses the same\n"
    "folder. Writes nothing.",
#else
    "$XDG_DATA_HOME/zodaraziz (by default ~/.local/share/zodaraziz). The tray\n"
    "program uses the same folder. Writes nothing.",
#endif
    15,
    runWhere,
});

}  // namespace
}  // namespace zr::cli
