#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Text and paths at the boundary to the Windows API. The program works in UTF-8 with '/'
// between folders (as on the other systems); the API gets UTF-16 with '\' and, for paths,
// the "\\?\" form, which lifts the 260-character limit of the classic one.
namespace zr::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// "C:\a\b" -> "C:/a/b"; "\\?\C:\a" -> "C:/a"; "\\?\UNC\host\share" -> "//host/share".
std::string programPath(std::wstring_view apiPath);

// The absolute path in the "\\?\" form (for files and folders; not for the shell, which
// does not take it). A relative path is taken against the current directory.
std::wstring apiPath(const std::string& path);
// The same path in the classic form (absolute, '\'), for the APIs that do not take
// "\\?\" (the shell's file operations, ShellExecuteW).
std::wstring classicPath(const std::string& path);

// The errno value that stands for a Windows error code, as the platform interface reports
// its failures (ENOENT, EACCES, ENOSPC, ...); EIO for anything without a match.
int errnoOf(DWORD error);
// The system's text for a Windows error code, without the line end.
std::string systemMessage(DWORD error);

// FILETIME (100 ns since 1601) as nanoseconds since 1970.
long long unixNs(long long fileTime);

// An owned handle; INVALID_HANDLE_VALUE and null both mean none.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }

  private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Handles kept in the int members of the platform classes: Windows keeps kernel handles
// within 32 bits so that they can be passed between 32- and 64-bit processes
// (HandleToLong / LongToHandle); -1 is none.
inline int handleToInt(HANDLE h) {
    return (h == nullptr || h == INVALID_HANDLE_VALUE) ? -1 : static_cast<int>(HandleToLong(h));
}
inline HANDLE intToHandle(int value) {
    return value < 0 ? INVALID_HANDLE_VALUE : LongToHandle(value);
}

}  // namespace zr::platform::win32
