#pragma once

#include <string>
#include <vector>

namespace zr::platform {
class Shell;
class Autostart;
}  // namespace zr::platform

namespace zr::app {

// The tray program's file name, which the autostart entry starts.
#ifdef _WIN32
inline constexpr const char* kProgramFileName = "zodaraziz.exe";
#else
inline constexpr const char* kProgramFileName = "zodaraziz";
#endif

// What the running program knows about its place and its services. Set up by each
// entry point (tray program, command line) and by tests before the windows are created.
struct Context {
    std::string appFolder;  // the application folder, with a trailing '/'
    std::string exePath;    // full path of the running executable
    // The name handed to GetFileVersionString: the program's own file, "zodaraziz"
    // ("zodaraziz.exe" on Windows).
    std::string exeName = kProgramFileName;
    // The update server's host (may carry :port); the build setting unless overridden.
    std::string updateHost;
    // The public keys (minisign's, as text) the manifest must be signed with: set by the
    // entry points from the build setting and the command line. None: not verified.
    std::vector<std::string> manifestPublicKeys;
    platform::Shell* shell = nullptr;
    platform::Autostart* autostart = nullptr;
    // Executable that the autostart entry starts (the tray program, also when the
    // command line writes the entry). Empty = exePath.
    std::string autostartTarget;
};

Context& context();

}  // namespace zr::app
