/*
 * Builds the blocklist table rows from the settings file, the manifest and the blocklists folder,
 * opening each file afresh through IniFile for every value, and sorts the rows by the user's
 * collation.
 */
#include "data/table.h"

#include <algorithm>

#include "data/formats.h"
#include "data/inifile.h"
#include "data/paths.h"
#include "platform/files.h"
#include "platform/locale.h"

namespace zr::data {

std::vector<std::string> readSupportedDevodazirs(const std::string& appFolder) {
    return IniFile(manifestPath(appFolder)).sections();
}

DevodazirRow computeRow(const std::string& appFolder, const std::string& name) {
    DevodazirRow row;
    row.name = name;
    // A name like a setting's key ("interval") is no choice and no file: it is listed as
    // unused, whatever the setting holds.
    const bool choice = !isSettingsKeyName(name);
    // Key-like names are never looked up in the security section, so a setting with that name
    // cannot mark them as used.
    const std::int32_t selection = choice
                                       ? IniFile(settingsPath(appFolder))
                                             .readInteger(kSectionSecurity, name, kDefaultSelection)
                                       : kDefaultSelection;
    row.build =
        buildText(IniFile(manifestPath(appFolder)).readInteger(name, kKeyVersion, kDefaultVersion));
    // isPlainFileName is checked first because blocklistPath throws on other names. An existing
    // file gives OK whatever the selection is.
    if (choice && isPlainFileName(name) && platform::fileExists(blocklistPath(appFolder, name))) {
        row.status = kStatusOk;
    } else if (selection == 0) {
        row.status = kStatusUnused;
    } else if (selection == 1) {
        // Any other selection value leaves the status empty.
        row.status = kStatusNotFound;
    }
    return row;
}

std::vector<DevodazirRow> computeRows(const std::string& appFolder,
                                      const std::vector<std::string>& names) {
    std::vector<DevodazirRow> rows;
    rows.reserve(names.size());
    for (const std::string& name : names) rows.push_back(computeRow(appFolder, name));
    // stable_sort keeps duplicate or collation-equal names in their input order.
    std::stable_sort(rows.begin(), rows.end(), [](const DevodazirRow& a, const DevodazirRow& b) {
        return compareNames(a.name, b.name) < 0;
    });
    return rows;
}

int compareNames(const std::string& a, const std::string& b) {
    return platform::Locale::user().compare(a, b);
}

std::string readLastUpdate(const std::string& appFolder) {
    return IniFile(settingsPath(appFolder))
        .readString(kSectionSecurity, kKeyLastUpdate, kNotPerformed);
}

}  // namespace zr::data
