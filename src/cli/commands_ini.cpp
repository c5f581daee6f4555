/*
 * Implements the ini command, which exposes data::IniFile for settings-style files at paths given
 * on the command line. The first argument picks the action and the argument count picks the form.
 * A known action with a wrong count, a missing action and an unknown action each end as a usage
 * error.
 */
#include <string_view>

#include "cli/command.h"
#include "data/inifile.h"

namespace zr::cli {
namespace {

// Settings-style files with exactly the program's rules, for administrators' scripts.
// FILE is a path as given (relative to the current directory).
int runIni(const std::vector<std::string>& args, Options& options) {
    // An empty argument list gives an empty view, which matches no action and falls through to the
    // "needs an action" message.
    const std::string_view action = args.empty() ? std::string_view() : args[0];
    const std::size_t count = args.size();
    // The count includes the action itself: "get FILE SECTION KEY" is 4 words, and a DEFAULT makes
    // 5.
    if (action == "get" && (count == 4 || count == 5)) {
        data::IniFile file(args[1]);
        // Every read first checks readability, so an unreadable file is an error rather than an
        // empty one.
        file.checkReadable();
        options.out << file.readString(args[2], args[3], count == 5 ? args[4] : "") << '\n';
        return kExitOk;
    }
    if (action == "sections" && count == 2) {
        data::IniFile file(args[1]);
        file.checkReadable();
        for (const std::string& name : file.sections()) options.out << name << '\n';
        return kExitOk;
    }
    if (action == "keys" && count == 3) {
        data::IniFile file(args[1]);
        file.checkReadable();
        for (const std::string& name : file.keys(args[2])) options.out << name << '\n';
        return kExitOk;
    }
    if (action == "set" && count == 5) {
        // A temporary IniFile writes the value; any std::exception it throws is reported by
        // runMain.
        data::IniFile(args[1]).writeString(args[2], args[3], args[4]);
        return kExitOk;
    }
    // Reached only when the action is known but none of the argument counts above matched.
    if (action == "get" || action == "sections" || action == "keys" || action == "set") {
        return usageError(options, "Wrong number of arguments for ini " + std::string(action));
    }
    return usageError(options, action.empty()
                                   ? "ini needs an action: get, sections, keys or set"
                                   : "Unknown ini action \"" + std::string(action) + "\"");
}

const Registration registration({
    "ini",
    "ini get FILE SECTION KEY [DEFAULT]\n"
    "ini sections FILE\n"
    "ini keys FILE SECTION\n"
    "ini set FILE SECTION KEY VALUE",
    "Reads and writes settings-style files (settings.dat, versions.zusf) with the program's\n"
    "own rules: names without regard to case, missing values read as the default (\"\" when\n"
    "none is given), all other lines of a file kept as they are by a write.\n"
    "get prints the value and a newline; sections prints the section names, keys the key\n"
    "names of a section, one a line, in file order; set writes a value (the file is\n"
    "created when missing). FILE is a path, relative to the current directory.",
    20,
    runIni,
});

}  // namespace
}  // namespace zr::cli
