#include "platform/partial_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"

// After <windows.h>, which the header above brings in.
#include <aclapi.h>

namespace zr::platform {

using win32::apiPath;
using win32::Handle;

namespace {

// The byte every holder locks: far beyond any file's end, so that the lock never stands
// in the way of reading or writing the content.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0;

// What marks a partial file besides its name, until its rename: hidden and system
// together, which no blocklist the program writes carries (and which, unlike the temporary
// attribute, every file system keeps, Wine's included).
constexpr DWORD kPartialMark = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

bool lockNow(HANDLE file) {
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           0;
}

bool isPartialName(std::wstring_view name) {
    const std::wstring prefix = win32::widen(PartialFile::kPrefix);
    return name.size() > prefix.size() && name.starts_with(prefix);
}

std::string newPartialPath(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    return folder + "/" + PartialFile::kPrefix + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(now.QuadPart % 1000000007);
}

// Whether the process that made a partial file (its id is the first number of the name)
// has ended. A file with a partial file's name whose maker has ended is a leftover even
// without the mark: Wine, unlike Windows, may lose the mark of a file whose process was
// killed. Windows unlocks a dead process's locks a little after its end ("depending on
// the system's resources"), so a lock still held by an ended process is waited for.
bool creatorHasEnded(std::wstring_view name) {
    const std::wstring prefix = win32::widen(PartialFile::kPrefix);
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    DWORD pid = 0;
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= L'0' && name[digits] <= L'9') {
        pid = pid * 10 + static_cast<DWORD>(name[digits] - L'0');
        ++digits;
    }
    if (digits == 0 || pid == ::GetCurrentProcessId()) return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
    DWORD code = 0;
    const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    ::CloseHandle(process);
    return ended;
}

bool lockLeftover(HANDLE file, std::wstring_view name) {
    if (lockNow(file)) return true;
    if (!creatorHasEnded(name)) return false;
    for (int attempt = 0; attempt < 40; ++attempt) {
        ::Sleep(25);
        if (lockNow(file)) return true;
    }
    return false;
}

bool deletePending(HANDLE file) {
    FILE_STANDARD_INFO info{};
    return ::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) &&
           info.DeletePending;
}

bool setAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The access rights of the file being replaced, given to its replacement when they were
// set on the file itself rather than inherited from the folder (those the new file has
// from its creation already). The owner is given too where this process may.
void copySecurity(const std::wstring& from, HANDLE to) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    if (::GetNamedSecurityInfoW(from.c_str(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
        (control & SE_DACL_PROTECTED) != 0 && dacl != nullptr) {
        ::SetSecurityInfo(to, SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, dacl, nullptr);
    }
    if (owner != nullptr) {
        ::SetSecurityInfo(to, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, owner, nullptr, nullptr,
                          nullptr);
    }
    ::LocalFree(descriptor);
}

// The rename through the open file with the POSIX semantics of Windows 10 and later: the
// name passes to the new file even while readers (the firewall) hold the old one open,
// as long as they share its deletion; they go on reading the old content.
bool renamePosix(HANDLE file, const std::wstring& to) {
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(bytes, 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    if (info == nullptr) return false;
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::copy(to.begin(), to.end(), info->FileName);
    // FileRenameInfoEx, which the MinGW headers hide behind a wrong version test.
    constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    return ::SetFileInformationByHandle(file, kRenameInfoEx, info, static_cast<DWORD>(bytes)) != 0;
}

// MoveFileExW for the systems without it, where a reader that holds the target open makes
// the rename fail: it is tried again for a little while before it fails.
bool moveIntoPlace(HANDLE file, const std::wstring& from, const std::wstring& to, DWORD& error) {
    error = ERROR_SUCCESS;
    if (renamePosix(file, to)) return true;
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            error = ERROR_SUCCESS;
            return true;
        }
        error = ::GetLastError();
        const bool inUse = error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
                           error == ERROR_LOCK_VIOLATION;
        if (!inUse || attempt == 20) return false;
        ::Sleep(25);
    }
}

}  // namespace

PartialFile::PartialFile() = default;

PartialFile::~PartialFile() {
    discard();
}

// The file is created, locked and then checked to be still there under its name: a
// clean-up in another process may have taken it for a leftover between the creation and
// the lock, and then the next name is tried.
int PartialFile::open(const std::string& target) {
    discard();
    target_ = target;
    const std::string folder = win32::folderOf(target);
    // The file system's limit counts UTF-16 units, not the bytes of the UTF-8 name.
    if (win32::widen(win32::nameOf(target)).size() > 255) {
        return ENAMETOOLONG;
    }
    const DWORD existing = ::GetFileAttributesW(apiPath(target).c_str());
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EISDIR;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = newPartialPath(folder);
        // Created without the mark, which it gets only once it is locked: between the
        // creation and the lock nothing tells a clean-up that the file is in use, and an
        // unmarked partial file whose maker still runs is never taken. (A process killed
        // before the mark leaves a leftover all the same: its maker has ended.)
        Handle file(::CreateFileW(apiPath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!file.valid()) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return win32::errnoOf(error);
        }
        // The mark is set through the open file, which Wine, unlike the attributes given at
        // the creation, keeps at once and not only from the file's close on.
        if (lockNow(file.get()) && !deletePending(file.get()) &&
            setAttributes(file.get(), FILE_ATTRIBUTE_TEMPORARY | kPartialMark)) {
            temp_ = std::move(candidate);
            fd_ = win32::handleToInt(file.release());
            return 0;
        }
        // Not left behind for somebody else's clean-up.
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        ::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof dispose);
    }
    return EEXIST;
}

int PartialFile::write(const char* data, std::size_t size) {
    if (fd_ < 0) return EBADF;
    const HANDLE file = win32::intToHandle(fd_);
    while (size > 0) {
        const DWORD chunk = size > (1U << 30) ? (1U << 30) : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, nullptr)) {
            return win32::errnoOf(::GetLastError());  // the file is then discarded
        }
        data += written;
        size -= written;
        written_ += written;
    }
    return 0;
}

int PartialFile::commit() {
    if (fd_ < 0) return EBADF;
    const HANDLE file = win32::intToHandle(fd_);
    const std::wstring target = apiPath(target_);
    // The replaced file's attributes, without the marks of a partial file; a new file is
    // a plain one.
    DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) attributes = FILE_ATTRIBUTE_NORMAL;
    attributes &= FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if ((attributes & kPartialMark) == kPartialMark) attributes &= ~FILE_ATTRIBUTE_SYSTEM;
    if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
        copySecurity(target, file);
    }
    DWORD error = ERROR_SUCCESS;
    if (!::FlushFileBuffers(file)) error = ::GetLastError();
    // Renamed while still open and locked: until the rename the file is in use, and the
    // clean-up of another process leaves it alone. The partial file's mark goes only after
    // the rename, so that a process killed at any moment before leaves a leftover that
    // the next clean-up recognises.
    if (error == ERROR_SUCCESS) moveIntoPlace(file, apiPath(temp_), target, error);
    if (error == ERROR_SUCCESS) setAttributes(file, attributes);
    if (error != ERROR_SUCCESS) {
        discard();
        return win32::errnoOf(error);
    }
    temp_.clear();
    ::CloseHandle(file);
    fd_ = -1;
    return 0;
}

void PartialFile::discard() {
    // Removed before it is let go, so that it is never there unlocked.
    if (fd_ >= 0) {
        const HANDLE file = win32::intToHandle(fd_);
        if (!temp_.empty()) {
            FILE_DISPOSITION_INFO dispose{};
            dispose.DeleteFile = TRUE;
            if (!::SetFileInformationByHandle(file, FileDispositionInfo, &dispose,
                                              sizeof dispose)) {
                ::DeleteFileW(apiPath(temp_).c_str());
            }
        }
        ::CloseHandle(file);
    } else if (!temp_.empty()) {
        ::DeleteFileW(apiPath(temp_).c_str());
    }
    temp_.clear();
    fd_ = -1;
}

int removeAbandonedPartialFiles(const std::string& folder) {
    std::wstring base = apiPath(folder);
    while (!base.empty() && base.back() == L'\\') base.pop_back();
    WIN32_FIND_DATAW entry{};
    HANDLE find =
        ::FindFirstFileExW((base + L"\\" + win32::widen(PartialFile::kPrefix) + L"*").c_str(),
                           FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return 0;
    std::vector<std::wstring> names;
    do {
        if (isPartialName(entry.cFileName)) names.emplace_back(entry.cFileName);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);

    int removed = 0;
    for (const std::wstring& name : names) {
        // Only a regular file with the partial file's mark that nobody holds. Opened for
        // reading alone at first, so that a reader who does not share deletion (the
        // firewall opening a blocklist just renamed into place) is never turned away.
        Handle file(::CreateFileW((base + L"\\" + name).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!file.valid()) continue;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!::GetFileInformationByHandle(file.get(), &info) ||
            (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) !=
                0 ||
            !((info.dwFileAttributes & kPartialMark) == kPartialMark || creatorHasEnded(name)) ||
            !lockLeftover(file.get(), name)) {
            continue;
        }
        Handle deletion(::ReOpenFile(file.get(), DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     FILE_FLAG_OPEN_REPARSE_POINT));
        if (!deletion.valid()) {
            // Without ReOpenFile (Wine): by name, and only when it is still the same file.
            deletion.reset(
                ::CreateFileW((base + L"\\" + name).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
            BY_HANDLE_FILE_INFORMATION named{};
            if (deletion.valid() && (!::GetFileInformationByHandle(deletion.get(), &named) ||
                                     named.nFileIndexHigh != info.nFileIndexHigh ||
                                     named.nFileIndexLow != info.nFileIndexLow ||
                                     named.dwVolumeSerialNumber != info.dwVolumeSerialNumber)) {
                deletion.reset();
            }
        }
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        if (deletion.valid() && ::SetFileInformationByHandle(deletion.get(), FileDispositionInfo,
                                                             &dispose, sizeof dispose)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace zr::platform
