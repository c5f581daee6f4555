#include "platform/autostart.h"

#include "platform/posix/fd_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zr::platform {

using posix::writeAll;
namespace {

constexpr const char* kEntryFileName = "zu-rodidaziz-uzovavu.desktop";

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/";
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir -p, mode 0700 for what it creates (the user's own configuration).
bool makeFolders(const std::string& path) {
    if (isFolder(path)) {
        return true;
    }
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!isFolder(part) && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    return isFolder(path);
}

// Quotes one argument the way the Exec key wants it, before the string escapes of the
// file format are applied on top.
std::string quoteArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        switch (c) {
            case '"':
            case '`':
            case '$':
            case '\\':
                quoted += '\\';
                quoted += c;
                break;
            case '%':
                // Field codes are expanded inside quotes as well; "%%" is a literal %.
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    return quoted;
}

// The escapes of a string value of the file format; a reader undoes them first, so a
// literal backslash inside a quoted argument ends up written as four.
std::string escapeStringValue(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\t':
                escaped += "\\t";
                break;
            case '\r':
                escaped += "\\r";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

class XdgAutostart final : public Autostart {
  public:
    bool open() override {
        const std::string folder = xdgAutostartFolder();
        return makeFolders(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
    }

    bool exists() override {
        // Any kind of file counts, as a Run value of any type does.
        struct stat info {};
        return ::lstat(xdgAutostartFile().c_str(), &info) == 0;
    }

    bool write(const std::string& executablePath) override {
        const std::string folder = xdgAutostartFolder();
        if (!makeFolders(folder)) {
            return false;
        }
        const std::string content =
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zu Rodidaziz Uzovavu\n"
            "Exec=" +
            desktopExecValue(executablePath) +
            "\n"
            "Terminal=false\n";
        // Written beside the entry and renamed over it, so a reader never sees half an entry;
        // flushed before the rename, so that a crash cannot leave an empty entry in its place.
        const std::string target = xdgAutostartFile();
        const std::string temporary = target + ".tmp" + std::to_string(::getpid());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            return false;
        }
        const bool written = writeAll(fd, content) && ::fsync(fd) == 0;
        const bool closed = ::close(fd) == 0;
        if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
        posix::syncFolder(folder);
        return true;
    }

    void remove() override {
        // A folder where the entry should be is left alone: it is not ours to delete.
        ::unlink(xdgAutostartFile().c_str());
    }
};

}  // namespace

std::string xdgAutostartFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        base = homeFolder();
        while (!base.empty() && base.back() == '/') {
            base.pop_back();
        }
        base += "/.config";
    }
    while (base.size() > 1 && base.back() == '/') {
        base.pop_back();
    }
    return base + "/autostart";
}

std::string xdgAutostartFile() {
    return xdgAutostartFolder() + "/" + kEntryFileName;
}

std::string desktopExecValue(const std::string& executablePath) {
    return escapeStringValue(quoteArgument(executablePath));
}

Autostart& xdgAutostart() {
    static XdgAutostart instance;
    return instance;
}

}  // namespace zr::platform

namespace zr::platform {

Autostart& systemAutostart() {
    return xdgAutostart();
}

}  // namespace zr::platform
