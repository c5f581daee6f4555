/*
 * Works out where the application keeps its data and builds the paths of the files in that folder.
 * applicationFolder takes the executable's folder and asks the platform whether it is writable. It
 * passes both, with the user's data home, to chooseApplicationFolder, which can be called without
 * the system. Data paths go through joinPath, which turns either separator into '/'. blocklistPath
 * instead checks the name with isPlainFileName and appends it unchanged.
 */
#include "data/paths.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace zr::data {
namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

std::string withTrailingSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

std::string executablePath() {
    return platform::executablePath();
}

std::string programFolder() {
    std::string exe = executablePath();
    auto slash = exe.find_last_of('/');
    // An executable path without '/' gives the current directory.
    if (slash == std::string::npos) return "./";
    return exe.substr(0, slash + 1);
}

bool isSystemProgramFolder(std::string_view folder) {
#ifdef _WIN32
    // Program Files is not writable for users; the test for writing decides there.
    (void)folder;
#else
    // Each prefix ends in '/', so /usr/local/bin matches but a folder such as /usrdata does not.
    for (std::string_view system : {"/usr/", "/bin/", "/sbin/"}) {
        if (folder.starts_with(system)) return true;
    }
#endif
    return false;
}

std::string chooseApplicationFolder(const std::string& programFolder, bool programFolderWritable,
                                    const std::string& dataHome) {
    if (programFolderWritable && !isSystemProgramFolder(programFolder)) {
        return withTrailingSlash(programFolder);
    }
    // The trailing "/" makes this result end in a separator, like the program-folder case.
    return joinPath(dataHome, std::string(platform::kUserDataFolderName) + "/");
}

std::string applicationFolder() {
    const std::string program = programFolder();
    const std::string folder = chooseApplicationFolder(program, platform::canWriteFolder(program),
                                                       platform::userDataHome());
    // The user's data folder is made on first use; the program's own folder exists. When
    // it cannot be made, the first write names the folder in its error.
    if (folder != program) platform::createPrivateDirectories(folder.substr(0, folder.size() - 1));
    return folder;
}

std::string joinPath(const std::string& folder, std::string_view relative) {
    std::string path = withTrailingSlash(folder);
    std::size_t start = 0;
    while (start < relative.size() && isSeparator(relative[start])) ++start;
    path.reserve(path.size() + relative.size() - start);
    for (std::size_t i = start; i < relative.size(); ++i) {
        path += isSeparator(relative[i]) ? '/' : relative[i];
    }
    return path;
}

bool isPlainFileName(std::string_view name) {
    if (name.empty()) return false;
    // The explicit length 4 keeps the NUL in the set; the literal alone would end at it.
    if (name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
        return false;
    }
    // Rejects ".", ".." and any name made only of dots; ".hidden" passes.
    return name.find_first_not_of('.') != std::string_view::npos;
}

std::string settingsPath(const std::string& appFolder) {
    return joinPath(appFolder, "settings.dat");
}

std::string manifestPath(const std::string& appFolder) {
    return joinPath(appFolder, "versions.zusf");
}

std::string manifestSignaturePath(const std::string& appFolder) {
    return joinPath(appFolder, "versions.zusf.minisig");
}

std::string downloadedManifestPath(const std::string& appFolder) {
    return joinPath(appFolder, "temp\\versions.zusf");
}

std::string tempFolder(const std::string& appFolder) {
    return joinPath(appFolder, "temp");
}

std::string blocklistsFolder(const std::string& appFolder) {
    return joinPath(appFolder, "blocklists");
}

std::string blocklistPath(const std::string& appFolder, const std::string& name) {
    // The check comes before any path is built, so a name like ../x never becomes part of one.
    if (!isPlainFileName(name)) {
        throw Error("\"" + name + "\" is not a plain file name; no blocklist file is kept for it");
    }
    // Appended directly rather than through joinPath, so no character of the name is rewritten.
    return withTrailingSlash(blocklistsFolder(appFolder)) + name;
}

}  // namespace zr::data
