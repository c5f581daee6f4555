/*
 * Converts text and paths between the program's UTF-8, '/'-separated form and the UTF-16,
 * '\'-separated forms the Windows API takes, and turns Windows error codes into errno values and
 * message text. widen and narrow underlie everything else: apiPath and classicPath both pass
 * through slashesToBackslashes and fullPath, the first adding the "\\?\" or "\\?\UNC\" prefix and
 * the second stripping it, while programPath strips those prefixes on the way back. A failed
 * conversion gives an empty string rather than an error.
 */
#include "platform/win32/win32_text.h"

#include <cerrno>
#include <vector>

namespace zr::platform::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // Two passes: the first call, with no buffer, only measures the UTF-16 length; the second
    // fills a string of exactly that size.
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          size);
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    // Measured first and then filled, as in widen; the lengths are passed explicitly, so no
    // terminating NUL is converted.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                           nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(),
                          size, nullptr, nullptr);
    return text;
}

std::string programPath(std::wstring_view path) {
    std::wstring_view rest = path;
    std::string prefix;
    if (rest.starts_with(L"\\\\?\\UNC\\")) {
        // The 8 units of "\\?\UNC\" become "//", so "\\?\UNC\host\share" turns into "//host/share"
        // once the backslashes are swapped below.
        rest.remove_prefix(8);
        prefix = "//";
    } else if (rest.starts_with(L"\\\\?\\")) {
        rest.remove_prefix(4);
    }
    std::string text = prefix + narrow(rest);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

namespace {

std::wstring slashesToBackslashes(const std::string& path) {
    std::wstring wide = widen(path);
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return wide;
}

std::wstring fullPath(const std::wstring& path) {
    if (path.empty()) return path;
    std::vector<wchar_t> buffer(MAX_PATH);
    // GetFullPathNameW returns the needed size, terminator included, when the buffer is too small,
    // and the length without it on success; so n < size means done, and otherwise the buffer grows
    // to n + 1 and the call repeats.
    for (;;) {
        const DWORD n = ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()),
                                           buffer.data(), nullptr);
        // On failure the path is returned as given, still relative if it was.
        if (n == 0) return path;
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n + 1);
    }
}

}  // namespace

std::wstring apiPath(const std::string& path) {
    std::wstring wide = slashesToBackslashes(path);
    // A path already in the "\\?\" form is passed through without being resolved against the
    // current directory.
    if (wide.empty() || wide.starts_with(L"\\\\?\\")) return wide;
    wide = fullPath(wide);
    if (wide.starts_with(L"\\\\.\\")) return wide;  // devices stay as they are
    // "\\host\share\f" becomes "\\?\UNC\host\share\f": the two leading backslashes are replaced by
    // the UNC prefix.
    if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
    return L"\\\\?\\" + wide;
}

std::wstring classicPath(const std::string& path) {
    std::wstring wide = slashesToBackslashes(path);
    if (wide.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + wide.substr(8);
    if (wide.starts_with(L"\\\\?\\")) return wide.substr(4);
    return fullPath(wide);
}

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_DIRECTORY:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_NETWORK_ACCESS_DENIED:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return ENAMETOOLONG;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_BAD_PATHNAME:
            return EINVAL;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        default:
            return EIO;
    }
}

std::string systemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // The buffer is allocated by the system because of FORMAT_MESSAGE_ALLOCATE_BUFFER, which is
    // why the pointer's address is passed and the text is released with LocalFree.
    std::wstring message = (n > 0 && text != nullptr) ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.')) {
        message.pop_back();
    }
    // With no system text, the number itself is reported, e.g. "error 1234".
    if (message.empty()) return "error " + std::to_string(error);
    return narrow(message);
}

long long unixNs(long long fileTime) {
    constexpr long long kEpochDifference = 116444736000000000LL;  // 1601 to 1970 in 100 ns
    // A fileTime equal to kEpochDifference gives 0; adding 10,000,000 (one second in 100 ns units)
    // gives 1,000,000,000 ns.
    return (fileTime - kEpochDifference) * 100;
}

}  // namespace zr::platform::win32
