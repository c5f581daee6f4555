/*
 * Keeps the program's autostart entry as a string value in a registry key under HKEY_CURRENT_USER.
 * RunKey opens or creates that key for a single call and closes it when the call ends. open, write
 * and remove go through RunKey, while exists only opens the key, so that reading never creates it.
 * The value's data is the executable path in the form runValueData gives.
 */
#include "platform/autostart.h"

#include "platform/win32/win32_text.h"

namespace zr::platform {

namespace {

class RunKey {
  public:
    explicit RunKey(REGSAM access) {
        // RegCreateKeyExW opens the key, or creates it when missing; on failure key_ stays null,
        // which get() reports.
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              access, nullptr, &key_, nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
        }
    }
    ~RunKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    RunKey(const RunKey&) = delete;
    RunKey& operator=(const RunKey&) = delete;

    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

class RegistryAutostart final : public Autostart {
  public:
    bool open() override { return RunKey(KEY_QUERY_VALUE | KEY_SET_VALUE).get() != nullptr; }

    bool exists() override {
        // A value of any type counts. Only looked at: a missing key is not made here, as
        // the command line's settings print reads the entry without writing anything.
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) !=
            ERROR_SUCCESS) {
            return false;
        }
        const bool found = ::RegQueryValueExW(key, kRunValueName, nullptr, nullptr, nullptr,
                                              nullptr) == ERROR_SUCCESS;
        ::RegCloseKey(key);
        return found;
    }

    bool write(const std::string& executablePath) override {
        RunKey key(KEY_SET_VALUE);
        if (key.get() == nullptr) return false;
        const std::wstring data = win32::widen(runValueData(executablePath));
        return ::RegSetValueExW(
                   key.get(), kRunValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

    void remove() override {
        RunKey key(KEY_SET_VALUE);
        if (key.get() != nullptr) ::RegDeleteValueW(key.get(), kRunValueName);
    }
};

}  // namespace

std::string runValueData(const std::string& executablePath) {
    // Slashes become backslashes and the path is quoted so that spaces survive: "C:/Program
    // Files/a.exe" becomes C:\Program Files\a.exe inside double quotes.
    std::string path = executablePath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return "\"" + path + "\"";
}

Autostart& registryAutostart() {
    static RegistryAutostart instance;
    return instance;
}

Autostart& systemAutostart() {
    return registryAutostart();
}

}  // namespace zr::platform
