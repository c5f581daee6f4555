/*
 * Holds the command registry and the whole front end. Each command file's Registration object
 * appends to a function-local list during static initialization, and commands() returns a copy
 * sorted by order. runMain reads the leading options, resolves the application folder, finds the
 * command by exact name and runs it with the remaining words. Any std::exception a command throws
 * becomes an escaped message on err. The help text is built from each registered command's usage
 * and description.
 */
#include <algorithm>
#include <exception>
#include <string_view>

#include "build_settings.h"
#include "cli/command.h"
#include "cli/escape.h"
#include "data/paths.h"
#include "platform/files.h"

namespace zr::cli {
namespace {

// A function-local static, so the list exists before the first Registration constructor runs,
// whatever order the files initialize in.
std::vector<Command>& registry() {
    static std::vector<Command> list;
    return list;
}

// Prefixes each line of text with indent; a trailing newline adds no empty line, because the loop
// stops once the text is empty, so "a\nb\n" prints just two lines.
void printIndented(std::ostream& out, std::string_view text, std::string_view indent) {
    while (!text.empty()) {
        auto newline = text.find('\n');
        out << indent << text.substr(0, newline) << '\n';
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
}

void printHelp(std::ostream& out) {
    out << "Usage: zodaraziz-cli [--dir FOLDER] COMMAND [ARGUMENTS...]\n"
           "       zodaraziz-cli --help | --version\n"
           "\n"
           "The command-line front end of Zu Rodidaziz Uzovavu: the same files and rules\n"
           "as the tray program, without windows.\n"
           "\n"
           "Options (before the command):\n"
           "  --dir FOLDER  the application folder, which holds settings.dat, versions.zusf,\n"
           "                temp and blocklists (default: the folder of this program when\n"
#ifdef _WIN32
           "                it may write there, otherwise %LOCALAPPDATA%\\Zu Rodidaziz\n"
           "                Uzovavu; 'where' prints it)\n"
#else
           "                it may write there, otherwise $XDG_DATA_HOME/zodaraziz, by\n"
           "                default ~/.local/share/zodaraziz; 'where' prints it)\n"
#endif
           "  --help        show this help\n"
           "  --version     show the program's version\n"
           "\n"
           "Commands:\n";
    // Commands appear in sorted order: status 10, where 15, ini 20, settings 60.
    for (const Command& command : commands()) {
        printIndented(out, command.usage, "  ");
        printIndented(out, command.description, "      ");
        out << '\n';
    }
    out << kExitStatusTable;
}

}  // namespace

const char* const kExitStatusTable =
    "Exit status:\n"
    "   0  done\n"
    "   1  check: the manifest could not be fetched\n"
    "   2  check: a blocklist could not be downloaded\n"
    "   3  check: another check is running on the application folder\n"
    "   4  any other failure (a missing or unwritable folder, a write error, an\n"
    "      error message), with the message on stderr\n"
    "  64  wrong use: an unknown command or option, or bad arguments\n";

Registration::Registration(const Command& command) {
    registry().push_back(command);
}

std::vector<Command> commands() {
    // The copy is stable-sorted, so commands with equal order keep their registration order.
    std::vector<Command> list = registry();
    std::stable_sort(list.begin(), list.end(),
                     [](const Command& a, const Command& b) { return a.order < b.order; });
    return list;
}

int usageError(Options& options, const std::string& message) {
    options.err << message << "\nTry 'zodaraziz-cli --help'.\n";
    return kExitUsage;
}

int runMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options options{std::string(), out, err};
    std::string folder;
    bool folderGiven = false;
    std::size_t i = 0;
    // Options are read only until the first word that is not an option; that word is the command.
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help and version act at once, ignoring every other argument, and are honoured even after
        // --dir.
        if (arg == "--help" || arg == "-h") {
            printHelp(out);
            return kExitOk;
        }
        if (arg == "--version") {
            out << "zodaraziz-cli " << build::kVersion << '\n';
            return kExitOk;
        }
        if (arg == "--dir") {
            if (i + 1 >= args.size()) return usageError(options, "--dir needs a FOLDER");
            folder = args[++i];
            folderGiven = true;
        } else if (arg.rfind("--dir=", 0) == 0) {
            // Drops the six characters of "--dir=", keeping the folder.
            folder = arg.substr(6);
            folderGiven = true;
        } else if (arg == "--") {
            ++i;
            break;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usageError(options, "Unknown option " + arg);
        } else {
            break;
        }
    }
    // Reached when only options were given, or when "--" was the last word.
    if (i >= args.size()) return usageError(options, "No command given");
    // Rejects "--dir=" or an empty FOLDER; checked after the loop, so a later --help still takes
    // effect.
    if (folderGiven && folder.empty()) return usageError(options, "--dir needs a FOLDER");
    if (!folderGiven) {
        options.appFolder = data::applicationFolder();
    } else {
        options.appFolder = platform::absolutePath(folder);
        // A trailing '/' is added so commands can append file names to the folder directly.
        if (options.appFolder.back() != '/') options.appFolder += '/';
    }

    const std::string& name = args[i];
    // The first command whose name matches exactly runs; names are compared with case.
    for (const Command& command : commands()) {
        if (name == command.name) {
            std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                          args.end());
            try {
                return command.run(rest, options);
            } catch (const std::exception& e) {
                // Errors name files and blocklists, which come from the manifest.
                err << escapeControlsKeepLines(e.what()) << '\n';
                return kExitFailure;
            }
        }
    }
    return usageError(options, "Unknown command \"" + name + "\"");
}

}  // namespace zr::cli
