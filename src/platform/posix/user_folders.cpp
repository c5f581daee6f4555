/*
 * Locates the user's data folder on a posix system and prepares folders in it: the data home comes
 * from XDG_DATA_HOME, else HOME, else the password database, and folders are made one path
 * component at a time.
 */
#include "platform/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zr::platform {

bool canWriteFolder(const std::string& folder) {
    return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string userDataHome() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative value is invalid and must be ignored.
    if (dataHome != nullptr && dataHome[0] == '/') return dataHome;
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] == '/') {
        home = env;
    } else if (const passwd* entry = ::getpwuid(::getuid());
               entry != nullptr && entry->pw_dir != nullptr) {
        home = entry->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // A home of "/" is emptied, so the result is "/.local/share" and not "//.local/share".
    if (home == "/") home.clear();
    return home + "/.local/share";
}

bool createPrivateDirectories(const std::string& folder) {
    if (folder.empty()) return false;
    // Starting the search at index 1 skips a leading '/': "/a/b" makes "/a", then "/a/b".
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    // mkdir also reports EEXIST for a file of that name, so stat confirms that a folder is there.
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace zr::platform
