#pragma once

#include <string>
#include <vector>

// The rows of the main window's blocklist table, computed from the files. The refresh
// and the command line's status both use these, so they cannot disagree.
namespace zr::data {

struct DevodazirRow {
    std::string name;
    std::string build;
    std::string status;
};

inline constexpr const char* kStatusOk = "OK";
inline constexpr const char* kStatusUnused = "Unused";
inline constexpr const char* kStatusNotFound = "Not found";

// The local manifest's section names in file order; none when the file is missing.
std::vector<std::string> readSupportedDevodazirs(const std::string& appFolder);

// One row: the build text of the section's version, and the status by the first rule that
// holds: the blocklist's file exists (plain file names only) "OK"; selection value 0
// "Unused"; 1 "Not found"; any other value "". A name like a setting's key
// (isSettingsKeyName) has no file and the selection value 0.
DevodazirRow computeRow(const std::string& appFolder, const std::string& name);

// The rows of the given names in table order (sorted with compareNames; equal names keep
// their order).
std::vector<DevodazirRow> computeRows(const std::string& appFolder,
                                      const std::vector<std::string>& names);

// The user's locale collation: <0, 0, >0. The table and the selection window order names
// with it.
int compareNames(const std::string& a, const std::string& b);

// The last-update line's text: `last update` of section `security`, default kNotPerformed.
std::string readLastUpdate(const std::string& appFolder);

}  // namespace zr::data
