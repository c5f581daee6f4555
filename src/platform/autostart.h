#pragma once

#include <string>

namespace zr::platform {

// The per-user autostart entry "Zu Rodidaziz Uzovavu". On Linux it is the file
// zu-rodidaziz-uzovavu.desktop in $XDG_CONFIG_HOME/autostart/ (default ~/.config/autostart);
// on Windows it is the Run value of the same name.
class Autostart {
  public:
    virtual ~Autostart() = default;
    // Opens (creating when missing) the place of the entry; false when it cannot be
    // opened or written, which the settings load treats as "the key failed to open".
    virtual bool open() = 0;
    // "The value exists": the entry is there, whatever it holds.
    virtual bool exists() = 0;
    // Writes the entry so that it starts `executablePath`; false when it cannot be written.
    virtual bool write(const std::string& executablePath) = 0;
    // Removes the entry; a missing entry is not an error.
    virtual void remove() = 0;
};

// The entry of this system: the XDG file on Linux, the Run value on Windows.
Autostart& systemAutostart();

#ifdef _WIN32
// The string value "Zu Rodidaziz Uzovavu" under the key
// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run, holding the program's
// path in quotes.
Autostart& registryAutostart();
inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* kRunValueName = L"Zu Rodidaziz Uzovavu";
// The value's data for `executablePath` ('/' or '\' between folders): the path with '\'
// in double quotes.
std::string runValueData(const std::string& executablePath);
#else
// The XDG implementation. The folder is looked up from the environment at every call,
// so a change of XDG_CONFIG_HOME or HOME (tests) takes effect at once.
Autostart& xdgAutostart();

// Where the XDG entry lives: $XDG_CONFIG_HOME/autostart/zu-rodidaziz-uzovavu.desktop, or
// ~/.config/autostart/... when XDG_CONFIG_HOME is unset, empty or not absolute.
std::string xdgAutostartFolder();
std::string xdgAutostartFile();

// The Exec= value that starts `executablePath` with no arguments, quoted and escaped by
// the Desktop Entry rules (blanks, quotes, '$', '%', '\', '`', control characters).
std::string desktopExecValue(const std::string& executablePath);
#endif

}  // namespace zr::platform
