#include "cli/command.h"
#include "cli/escape.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "data/table.h"
#include "platform/error.h"
#include "platform/files.h"
#include "update/manifest_signature.h"

namespace zr::cli {
namespace {

// The table as the main window's refresh builds it, without the configuration check and
// without writing anything.
int runStatus(const std::vector<std::string>& args, Options& options) {
    if (!args.empty()) return usageError(options, "status takes no arguments");
    const std::string& folder = options.appFolder;
    if (!platform::directoryExists(folder)) {
        throw Error("The application folder " + folder + " does not exist");
    }
    // The program reads an unreadable file as a missing one; here that would hide a
    // problem from the administrator, so it is reported.
    data::IniFile(data::settingsPath(folder)).checkReadable();
    data::IniFile(data::manifestPath(folder)).checkReadable();

    for (const data::DevodazirRow& row :
         data::computeRows(folder, data::readSupportedDevodazirs(folder))) {
        options.out << escapeControls(row.name) << '\t' << escapeControls(row.build) << '\t'
                    << escapeControls(row.status) << '\n';
    }
    options.out << "Last update: " << escapeControls(data::readLastUpdate(folder)) << '\n';
    options.out << "Update token: " << escapeControls(update::manifestVerificationText(folder))
                << '\n';
    return kExitOk;
}

const Registration registration({
    "status",
    "status",
    "Prints the blocklist table as the main window shows it, one line per blocklist in\n"
    "table order: name<TAB>build<TAB>status; then \"Last update: \" and the stamp,\n"
    "and \"Update token: \" with whether the local manifest's signature was verified.\n"
    "Writes nothing.",
    10,
    runStatus,
});

}  // namespace
}  // namespace zr::cli
