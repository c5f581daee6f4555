#pragma once

#include <string>
#include <string_view>

// The application folder and the paths of the files and folders in it.
namespace zr::data {

// Full path of the running executable.
std::string executablePath();
// The folder of the running executable, with a trailing '/'.
std::string programFolder();
// The application folder, with a trailing '/': every data file lives here, whatever the
// current directory is. It is the program's own folder when the program may write there
// (a portable copy, a private prefix, the build tree), otherwise the user's data folder,
// $XDG_DATA_HOME/zodaraziz (by default ~/.local/share/zodaraziz), made on first use. A
// program installed under /usr, /bin or /sbin never keeps data beside itself, even when
// it runs as the administrator: those folders belong to the package manager.
std::string applicationFolder();
// The rule of applicationFolder, apart from the system.
std::string chooseApplicationFolder(const std::string& programFolder, bool programFolderWritable,
                                    const std::string& dataHome);

// Joins a folder and a relative part written with '\' or '/'. Either separator in the
// relative part becomes '/', and a separator doubled at the join counts as one; the
// folder itself is taken as it is. Blocklist names are not passed through here (see
// blocklistPath), so they are never altered.
std::string joinPath(const std::string& folder, std::string_view relative);

// A blocklist name names a file only when it is a plain file name: not empty, not dots
// alone, without '/', '\' or ':' (and without a NUL byte, which no file name can hold).
bool isPlainFileName(std::string_view name);

std::string settingsPath(const std::string& appFolder);            // settings.dat
std::string manifestPath(const std::string& appFolder);            // versions.zusf
std::string downloadedManifestPath(const std::string& appFolder);  // temp/versions.zusf
// The signature that vouched for the manifest the local one was made from; none when it
// was not verified.
std::string manifestSignaturePath(const std::string& appFolder);  // versions.zusf.minisig
std::string tempFolder(const std::string& appFolder);             // temp
std::string blocklistsFolder(const std::string& appFolder);       // blocklists
// blocklists/ + name, the name unchanged. Throws zr::Error when the name is not a plain
// file name: no path is ever formed from such a name.
std::string blocklistPath(const std::string& appFolder, const std::string& name);

}  // namespace zr::data
