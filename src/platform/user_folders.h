#pragma once

#include <string>

// Where a user's own files live, and whether a folder can take the program's files.
namespace zr::platform {

// True when this process may create and replace files in `folder` (permission bits, a
// read-only mount and an immutable folder all count).
bool canWriteFolder(const std::string& folder);

// The folder of the program's data in userDataHome(), when it cannot keep it beside itself.
#ifdef _WIN32
inline constexpr const char* kUserDataFolderName = "Zu Rodidaziz Uzovavu";
#else
inline constexpr const char* kUserDataFolderName = "zodaraziz";
#endif

// The user's data folder: on Windows %LOCALAPPDATA%; elsewhere $XDG_DATA_HOME when it is an
// absolute path, otherwise $HOME/.local/share, with the home folder taken from the user database
// when HOME is not set. No trailing '/'.
std::string userDataHome();

// Creates `folder` and every missing folder above it, new ones readable by the user
// only. True when the folder exists afterwards.
bool createPrivateDirectories(const std::string& folder);

}  // namespace zr::platform
