#pragma once

#include <memory>
#include <string>

#include "ui/backend.h"

namespace zr::platform {
class Shell;
}

// The desktop program's ui backend on Qt 6 Widgets. This header carries no Qt types, so
// the program's entry point and the feature code never see Qt.
namespace zr::ui::qt {

// Whether a desktop can be reached at all: a display (X11 or Wayland) is named, or
// QT_QPA_PLATFORM chooses a platform explicitly. Without one, Qt would abort.
bool desktopAvailable();

// Makes sure XDG_RUNTIME_DIR names a private folder of this user (mode 0700) before Qt
// looks at it, so that a session without one (ssh, su, a test) gets no warnings.
void prepareRuntimeDir();

// Creates the Qt application object and the backend. One per process; the backend must
// outlive the ui::Application built on it. argc/argv must outlive the backend.
std::unique_ptr<Backend> createQtBackend(int& argc, char** argv);

// The icon of every window without an icon of its own (ICO or PNG bytes).
void setApplicationIcon(Backend& backend, const std::string& bytes);

// Routes the end of the desktop session (the session manager's request, SIGTERM and
// SIGINT) to Application::queryEndSession() and Application::endSession().
void routeSessionEnd(Backend& backend);

// For the end-to-end tests' build of the program only: on SIGUSR1, what the visible
// windows show (captions, texts, list rows as the widgets hold them) is written to `path`.
void writeSnapshotsOnSignal(Backend& backend, const std::string& path);

// For the end-to-end tests' build only, where the desktop has no input devices (a
// headless Wayland compositor): on SIGUSR2 the lines of `path` are run, each as the user
// would: "click FORM NAME" clicks a button or a menu item of a form, "answer CAPTION"
// presses that button of the message box open now, "pictures" writes
// a picture of every visible window (and of the message box open) beside `path`, named
// e2e-<form>.png and e2e-message-box.png. The file is removed once read.
void takeInputOnSignal(Backend& backend, const std::string& path);

// Seconds the tray icon waits for a notification area before the main window is shown
// once, so that a program started without a tray is never out of reach.
inline constexpr int kTrayGraceSeconds = 6;

// The desktop's shell services: Qt's desktop services open addresses and folders, and
// QFile::moveToTrash writes the freedesktop Trash.
platform::Shell& qtShell();

}  // namespace zr::ui::qt
