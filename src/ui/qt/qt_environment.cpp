// What the desktop program needs of its environment before Qt starts.

#include <QString>
#include <QtGlobal>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/qt/qt_backend.h"

namespace zr::ui::qt {

namespace {

// Treats a variable that exists but is empty the same as an unset one, so DISPLAY set to nothing
// counts as absent.
bool set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// lstat judges a symbolic link as itself, so a link fails the directory test; the folder must
// belong to the effective user and have exactly mode 0700, and any group or other bit rejects it.
bool privateFolderOfMine(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 0777) == 0700;
}

}  // namespace

bool desktopAvailable() {
    // Only the environment is checked and no connection is tried; any one of the three variables
    // being non-empty is enough.
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

void prepareRuntimeDir() {
    if (const char* given = std::getenv("XDG_RUNTIME_DIR");
        given != nullptr && privateFolderOfMine(given)) {
        return;
    }
    // The place Qt itself would fall back to, made private before Qt complains.
    const char* temp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path; for effective uid 1000 with no usable
    // TMPDIR the folder becomes /tmp/runtime-1000.
    std::string folder = (temp != nullptr && *temp == '/') ? temp : "/tmp";
    folder += "/runtime-" + std::to_string(geteuid());
    // mkdir fails when the folder already exists; its mode is then reset only if it is a real
    // directory owned by this user, so a link or another user's folder is left alone.
    if (mkdir(folder.c_str(), 0700) != 0) {
        struct stat info {};
        if (lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
            info.st_uid == geteuid()) {
            chmod(folder.c_str(), 0700);
        }
    }
    // The variable is set only when the final check passes; otherwise XDG_RUNTIME_DIR stays as it
    // was.
    if (privateFolderOfMine(folder)) {
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
}

namespace {

// The handler that was active before beginQtStartup: messages that are not fatal go on to it, and
// endQtStartup puts it back.
QtMessageHandler previousHandler = nullptr;

// Qt aborts when it cannot reach the display; the user is told what to do instead.
void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr,
                     "zodaraziz: the desktop cannot be reached (%s).\n"
                     "zodaraziz is a desktop program: start it inside a graphical session "
                     "(X11 or Wayland).\n"
                     "Without a desktop, use the command line program: zodaraziz-cli check, "
                     "zodaraziz-cli status.\n",
                     qPrintable(text.simplified()));
        // stderr is flushed by hand because _Exit ends the process at once with status 1, skipping
        // exit handlers and Qt's own abort.
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (previousHandler != nullptr) {
        previousHandler(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
}

}  // namespace

void beginQtStartup() {
    previousHandler = qInstallMessageHandler(startupMessages);
}

void endQtStartup() {
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

}  // namespace zr::ui::qt
