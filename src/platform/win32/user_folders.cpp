#include "platform/user_folders.h"

#include <cstdlib>

#include "platform/win32/win32_text.h"

// After <windows.h>, which the header above brings in.
#include <shlobj.h>

namespace zr::platform {

// Tried rather than worked out from the access rights: a file is created in the folder and
// deleted when it is closed.
bool canWriteFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::wstring base = win32::apiPath(folder);
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    const DWORD attributes = ::GetFileAttributesW(base.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return false;
    }
    const std::wstring probe =
        base + L"\\.zr-write-probe-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE file =
        ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(file);
    return true;
}

// %LOCALAPPDATA%: the user's data that stays on this computer. The variable first, as
// the system sets it for every program (and a test may point it elsewhere), then the
// known folder.
std::string userDataHome() {
    std::string home;
    if (const wchar_t* value = ::_wgetenv(L"LOCALAPPDATA"); value != nullptr && *value != L'\0') {
        home = win32::programPath(value);
    } else {
        wchar_t* known = nullptr;
        if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &known) ==
                S_OK &&
            known != nullptr) {
            home = win32::programPath(known);
        }
        ::CoTaskMemFree(known);
    }
    while (home.size() > 3 && home.back() == '/') home.pop_back();
    return home;
}

bool createPrivateDirectories(const std::string& folder) {
    if (folder.empty()) return false;
    const std::wstring full = win32::apiPath(folder);
    // After "\\?\C:\" or "\\?\UNC\host\share\": every folder below is made in turn.
    std::size_t start = full.starts_with(L"\\\\?\\UNC\\")
                            ? full.find(L'\\', full.find(L'\\', 8) + 1)
                            : full.find(L'\\', 4);
    if (start == std::wstring::npos) start = full.size();
    for (std::size_t slash = full.find(L'\\', start + 1);; slash = full.find(L'\\', slash + 1)) {
        const std::wstring part = full.substr(0, slash);
        if (!::CreateDirectoryW(part.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
        if (slash == std::wstring::npos) break;
    }
    const DWORD attributes = ::GetFileAttributesW(full.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace zr::platform
