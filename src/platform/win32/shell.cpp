#include "platform/shell.h"

#include <vector>

#include "platform/win32/win32_text.h"

// After <windows.h>, which the header above brings in.
#include <shellapi.h>

namespace zr::platform {

namespace {

bool shellExecute(const wchar_t* verb, const std::wstring& file) {
    const auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, verb, file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

// The shell's file operations take classic paths of fewer than MAX_PATH characters. A
// longer one is given in its short (8.3) form when that fits; otherwise the operation is
// refused as a whole: the path is never cut, which would name another folder.
std::wstring shellOperationPath(const std::string& path) {
    std::wstring classic = win32::classicPath(path);
    while (classic.size() > 3 && classic.back() == L'\\') classic.pop_back();
    if (classic.size() < MAX_PATH) return classic;
    const std::wstring prefixed = win32::apiPath(path);
    std::vector<wchar_t> buffer(prefixed.size() + 1);
    const DWORD n =
        ::GetShortPathNameW(prefixed.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    std::wstring shortPath = win32::widen(win32::programPath(std::wstring_view(buffer.data(), n)));
    for (wchar_t& c : shortPath) {
        if (c == L'/') c = L'\\';
    }
    return shortPath.size() < MAX_PATH ? shortPath : std::wstring();
}

class Win32Shell final : public Shell {
  public:
    bool openUrl(const std::string& url) override {
        if (url.empty() || url.starts_with('-')) return false;
        return shellExecute(L"open", win32::widen(url));
    }

    bool exploreFolder(const std::string& path) override {
        return shellExecute(L"explore", win32::classicPath(path));
    }

    // The shell's delete with allow-undo, no confirmation and no progress (0x54): the
    // folder goes to the recycle bin with its contents.
    bool moveToTrash(const std::string& path) override {
        const std::wstring source = shellOperationPath(path);
        if (source.empty()) return false;
        std::wstring list = source;
        list.push_back(L'\0');  // the list form: every path ended by a NUL, the list by two
        SHFILEOPSTRUCTW operation{};
        operation.hwnd = nullptr;
        operation.wFunc = FO_DELETE;
        operation.pFrom = list.c_str();
        operation.pTo = nullptr;
        operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT;
        return ::SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted;
    }
};

}  // namespace

Shell& win32Shell() {
    static Win32Shell instance;
    return instance;
}

Shell& systemShell() {
    return win32Shell();
}

}  // namespace zr::platform
