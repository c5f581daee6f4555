#pragma once

#include <string>

namespace zr::platform {

// The desktop shell's services. The tray program hands in the Qt implementation
// (desktop services, the freedesktop Trash as Qt writes it); the command line and the
// tests use the posix one or a recording fake. Results of open and explore are not
// examined by the program; they are returned for logs and tests.
class Shell {
  public:
    virtual ~Shell() = default;
    // Opens a web address in the user's browser ("open").
    virtual bool openUrl(const std::string& url) = 0;
    // Shows a folder in the file browser ("explore").
    virtual bool exploreFolder(const std::string& path) = 0;
    // Moves a file or folder with its contents to the Trash; true on success. Any path length.
    virtual bool moveToTrash(const std::string& path) = 0;
};

// The shell of this system for the programs without a toolkit of their own: posixShell on
// Linux, win32Shell on Windows.
Shell& systemShell();

#ifdef _WIN32
// ShellExecuteW for addresses and folders; the shell's file operation (SHFileOperationW)
// for the recycle bin.
Shell& win32Shell();
#else
// xdg-open without a shell in between, and the freedesktop Trash written directly
// ($XDG_DATA_HOME/Trash/files + info/*.trashinfo).
Shell& posixShell();
#endif

}  // namespace zr::platform
