/*
 * Implements the "select" command, which stores the blocklist selection the way the selection
 * window's OK does. runSelect first parses --all, --none or a list of names (an optional leading
 * -- is allowed). It then requires the application folder, the local manifest and a readable
 * settings file. It builds the window's row list and checks each given name against it without
 * regard to ASCII case. Only after every name passes does it write all rows in one store and print
 * each row with 1 or 0. The Registration object makes the command known under "select" with its
 * usage and help text.
 */
#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/escape.h"
#include "data/formats.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "data/table.h"
#include "platform/error.h"
#include "platform/files.h"
#include "settings/devodazir_set.h"

namespace zr::cli {
namespace {

// Names in the files compare without regard to ASCII case.
std::string lowerAscii(std::string text) {
    // Only A to Z change: "Ads.B" becomes "ads.b", and bytes outside ASCII pass unchanged.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

int runSelect(const std::vector<std::string>& args, Options& options) {
    if (args.empty()) return usageError(options, "select needs NAME..., --all or --none");
    const bool all = args[0] == "--all";
    const bool none = args[0] == "--none";
    // --all and --none must stand alone; "--all x" is refused.
    if ((all || none) && args.size() > 1) {
        return usageError(options, args[0] + " takes no names");
    }
    std::vector<std::string> given = args;
    if (!all && !none) {
        // A leading "--" is dropped so that names beginning with "-" pass: "-- -x" leaves ["-x"],
        // while "--" alone leaves nothing and is refused below. Even after "--", a name equal to
        // --all or --none is refused.
        if (given[0] == "--") given.erase(given.begin());
        if (given.empty()) return usageError(options, "select needs NAME..., --all or --none");
        for (const std::string& name : given) {
            if (name == "--all" || name == "--none") {
                return usageError(options, name + " cannot be combined with names");
            }
        }
    }

    const std::string& folder = options.appFolder;
    if (!platform::directoryExists(folder)) {
        throw Error("The application folder " + folder + " does not exist");
    }
    const std::string manifest = data::manifestPath(folder);
    if (!platform::fileExists(manifest)) {
        throw Error("There is no local manifest " + manifest +
                    ": the blocklists are known after the first check");
    }
    // Both files are checked before anything is written.
    data::IniFile(manifest).checkReadable();
    data::IniFile(data::settingsPath(folder)).checkReadable();

    // The rows of the selection window, in its display order.
    std::vector<std::string> rows = data::readSupportedDevodazirs(folder);
    // A name that is a setting's key ("interval") is no choice: the window lists no row
    // for it.
    std::erase_if(rows, [](const std::string& row) { return data::isSettingsKeyName(row); });
    // stable_sort keeps names that compare equal in manifest order, matching the window's display
    // order.
    std::stable_sort(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
        return data::compareNames(a, b) < 0;
    });

    std::set<std::string> wanted;
    if (!all && !none) {
        std::set<std::string> listed;
        for (const std::string& row : rows) listed.insert(lowerAscii(row));
        for (const std::string& name : given) {
            // This is tested before the manifest lookup, so a setting's key gets its own message.
            if (data::isSettingsKeyName(name)) {
                throw Error("\"" + name +
                            "\" is a setting of settings.dat, not a blocklist; nothing written");
            }
            if (listed.count(lowerAscii(name)) == 0) {
                throw Error("\"" + name +
                            "\" is not a blocklist of the local manifest; nothing written");
            }
            // Names are stored lowercased, so "Ads ads" selects one row once.
            wanted.insert(lowerAscii(name));
        }
    }

    // As the window's OK: every row stored in one write, unselected files deleted; a failed
    // write stores nothing.
    std::vector<std::pair<std::string, bool>> selection;
    selection.reserve(rows.size());
    for (const std::string& row : rows) {
        // The row keeps its manifest spelling. With --none, wanted is empty and every row gets
        // false.
        selection.emplace_back(row, all || wanted.count(lowerAscii(row)) != 0);
    }
    // Printing follows the store, so a store that throws produces no output lines.
    settings::storeSelections(folder, selection);
    for (const auto& [row, selected] : selection) {
        // Names are escaped so that a control character in a name cannot break the tab-and-newline
        // format.
        options.out << escapeControls(row) << '\t' << (selected ? 1 : 0) << '\n';
    }
    return kExitOk;
}

const Registration registration({
    "select",
    "select NAME...\n"
    "select --all\n"
    "select --none",
    "Stores the blocklist selection as the selection window's OK does: every\n"
    "blocklist of the local manifest gets its key in section security of\n"
    "settings.dat, 1 for the NAMEs given (every one with --all) and 0 for the\n"
    "others, whose files in blocklists are deleted. Names compare without\n"
    "regard to case; a NAME that is not in the local manifest is an error and\n"
    "nothing is written. Prints one line per blocklist in the window's order:\n"
    "name<TAB>1 (selected) or name<TAB>0. All keys are stored in one write.\n"
    "A section named like a setting of section security (interval, last\n"
    "update) is no blocklist choice and is left alone. Put -- before a NAME\n"
    "that begins with -.",
    50,
    runSelect,
});

}  // namespace
}  // namespace zr::cli
