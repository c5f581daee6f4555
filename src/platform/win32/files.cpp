/*
 * Implements the program's file functions on Windows: existence tests, folder creation and
 * emptying, atomic writes and copies, whole-file reads with a change stamp, and path conversion.
 * Paths are turned into the API's wide form by apiPath, and returned paths use '/' separators.
 * Writes and copies go through ReplacementFile, which checks the target and then lets PartialFile
 * build a new file and rename it over the old one. statFile and readWholeFile both build their
 * stamps through stampOf, so the two can be compared for one file.
 */
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/partial_file.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"

namespace zr::platform {

using win32::apiPath;
using win32::Handle;

namespace {

DWORD attributesOf(const std::string& path) {
    return ::GetFileAttributesW(apiPath(path).c_str());
}

// These errors mean the path, or a folder on it, is absent. failedRead reports them as missing,
// and ReplacementFile::open treats them as a target still to be created.
bool isMissingError(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH ||
           error == ERROR_INVALID_DRIVE;
}

// A new file beside the one it will replace, renamed over it when complete (see
// PartialFile); the target's attributes and access rights are kept.
class ReplacementFile {
  public:
    // Returns 0 or the errno.
    int open(const std::string& target) {
        const DWORD attributes = attributesOf(target);
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            // A folder or a read-only file is refused before any new file is made.
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
            if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
            // May it be written at all? Another reader's sharing is no obstacle: the file
            // is replaced by a rename, not written in place.
            Handle probe(::CreateFileW(apiPath(target).c_str(), FILE_WRITE_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                       nullptr));
            // Only a denied write ends the open here; other probe failures, such as a sharing
            // violation, are left for the rename to settle.
            if (!probe.valid() && ::GetLastError() == ERROR_ACCESS_DENIED) return EACCES;
        } else if (!isMissingError(::GetLastError())) {
            // Any other failure to read the attributes is returned as its errno.
            return win32::errnoOf(::GetLastError());
        }
        return file_.open(target);
    }
    int write(const char* data, std::size_t size) { return file_.write(data, size); }
    int commit() { return file_.commit(); }

  private:
    PartialFile file_;
};

bool clearFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    Handle find(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
    // A search that finds nothing reports ERROR_FILE_NOT_FOUND, which counts as an empty folder;
    // any other failure means false.
    if (!find.valid()) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    // All names are gathered and the search is closed before anything is deleted, so no deletion
    // runs under an open search.
    std::vector<std::pair<std::wstring, DWORD>> entries;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") entries.emplace_back(name, entry.dwFileAttributes);
    } while (::FindNextFileW(find.get(), &entry));
    // FindClose, not CloseHandle, ends a search.
    ::FindClose(find.release());

    bool ok = true;
    for (const auto& [name, attributes] : entries) {
        const std::wstring path = folder + L"\\" + name;
        // The read-only attribute is cleared first, because DeleteFileW and RemoveDirectoryW
        // refuse read-only items.
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            ::SetFileAttributesW(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // A junction or a link to a folder is removed as a link, never entered.
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) ok = clearFolder(path) && ok;
            // Each call stands before "&& ok", so an earlier failure never skips it: every entry
            // is tried, and ok records whether any of them failed.
            ok = ::RemoveDirectoryW(path.c_str()) != 0 && ok;
        } else {
            ok = ::DeleteFileW(path.c_str()) != 0 && ok;
        }
    }
    return ok;
}

long long fileTimeValue(const FILETIME& time) {
    // Joins FILETIME's two 32-bit halves into one count of 100-nanosecond ticks.
    return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The stamp from what the system tells without opening the file (statFile) and from an
// open file (readWholeFile) alike: size, last write and creation time. A replacement by
// rename brings its own write time (and its own creation time, unless the file system
// passes the old name's on to it), an edit in place changes the write time or the size.
// Opening every file for its index would make a table of thousands of rows slow.
FileStamp stampOf(long long creation, long long lastWrite, std::uint64_t size) {
    FileStamp s;
    s.device = 0;
    // The creation time fills the inode field and device stays 0; changedNs copies modifiedNs,
    // since only one write time is used.
    s.inode = static_cast<std::uint64_t>(creation);
    s.size = static_cast<std::int64_t>(size);
    s.modifiedNs = win32::unixNs(lastWrite);
    s.changedNs = s.modifiedNs;
    return s;
}

FileStamp stampOf(HANDLE, const BY_HANDLE_FILE_INFORMATION& info) {
    return stampOf(fileTimeValue(info.ftCreationTime), fileTimeValue(info.ftLastWriteTime),
                   (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

FileRead failedRead(DWORD error) {
    FileRead result;
    result.error = win32::errnoOf(error);
    result.status = isMissingError(error) ? ReadStatus::missing : ReadStatus::failed;
    return result;
}

}  // namespace

namespace win32 {

std::string resolveLink(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(apiPath(path).c_str());
    // When the attributes cannot be read, or the path is not a reparse point, the path is returned
    // as given.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    Handle file(::CreateFileW(apiPath(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // A link that cannot be opened, for example one whose target is gone, also leaves the path
    // unchanged.
    if (!file.valid()) return path;
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetFinalPathNameByHandleW(file.get(), buffer.data(),
                                                    static_cast<DWORD>(buffer.size()), 0);
        if (n == 0) return path;
        if (n < buffer.size()) return programPath(std::wstring_view(buffer.data(), n));
        // A result at or above the buffer's size is the length needed, so the buffer grows to that
        // size and the query repeats.
        buffer.resize(n + 1);
    }
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    // "a.txt" gives ".", "/a" gives "/", "C:/a" gives "C:/" and "C:/a/b" gives "C:/a"; a root
    // keeps its separator.
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace win32

bool fileExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool directoryExists(const std::string& path) {
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// From the attributes alone, which the system answers without opening the file (many
// times faster than an open where a table checks thousands of names). Devices have no
// attributes of a file.
bool regularFileExists(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(apiPath(path).c_str(), GetFileExInfoStandard, &data)) return false;
    if ((data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return false;
    }
    // Without a reparse point, the attributes settle the question without opening the file.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
    // A link: what it leads to decides.
    Handle file(::CreateFileW(apiPath(path).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    // The handle follows the link, so the target must be a disk file that is not a folder; a
    // broken link fails to open and gives false.
    return file.valid() && ::GetFileType(file.get()) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(file.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool createDirectory(const std::string& path) {
    if (::CreateDirectoryW(apiPath(path).c_str(), nullptr)) return true;
    // A folder that is already there counts as success; a file of that name does not.
    return ::GetLastError() == ERROR_ALREADY_EXISTS && directoryExists(path);
}

bool deleteFile(const std::string& path) {
    return ::DeleteFileW(apiPath(path).c_str()) != 0;
}

bool removeEmptyDirectory(const std::string& path) {
    return ::RemoveDirectoryW(apiPath(path).c_str()) != 0;
}

bool removeAllInside(const std::string& folder) {
    // A missing folder is a failure here, unlike an empty search inside clearFolder.
    if (!directoryExists(folder)) return false;
    std::wstring path = apiPath(folder);
    while (path.size() > 7 && path.back() == L'\\') path.pop_back();
    return clearFolder(path);
}

void copyFileAtomic(const std::string& src, const std::string& dst) {
    // Every failure throws Error naming both paths and the system's text for the error.
    auto fail = [&](int error) {
        throw Error("Unable to copy " + src + " to " + dst + ": " + errorText(error));
    };
    Handle in(::CreateFileW(
        apiPath(src).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.valid()) fail(win32::errnoOf(::GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(in.get(), &info)) fail(win32::errnoOf(::GetLastError()));
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open as well, so a folder is caught here and
    // reported as EISDIR.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) fail(EISDIR);
    ReplacementFile out;
    // A link at dst is resolved first, so its target is replaced and the link itself is kept.
    if (int error = out.open(win32::resolveLink(dst))) fail(error);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
            fail(win32::errnoOf(::GetLastError()));
        }
        // A synchronous ReadFile that reads nothing marks the end of the file.
        if (n == 0) break;
        if (int error = out.write(buffer.data(), n)) fail(error);
    }
    // Until commit, the copy exists only as the new file beside dst; dst is replaced at this step.
    if (int error = out.commit()) fail(error);
}

std::string executablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return win32::programPath(std::wstring_view(buffer.data(), n));
        // GetModuleFileNameW fills the whole buffer when the path was cut short, so only a shorter
        // result is complete. Otherwise the buffer doubles: 260, then 520, and so on.
        buffer.resize(buffer.size() * 2);
    }
}

// With '/' between folders, as the program writes every path.
std::string absolutePath(const std::string& path) {
    if (path.empty()) return path;
    // A drive path ("C:\a") or a UNC path ("\\server\share") only has '\' changed to '/'. Anything
    // else goes through classicPath and then programPath.
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
    const bool unc = path.size() >= 2 && (path[0] == '/' || path[0] == '\\') &&
                     (path[1] == '/' || path[1] == '\\');
    if (drive || unc) {
        std::string result = path;
        for (char& c : result) {
            if (c == '\\') c = '/';
        }
        return result;
    }
    return win32::programPath(win32::classicPath(path));
}

FileRead statFile(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(apiPath(path).c_str(), GetFileExInfoStandard, &data)) {
        return failedRead(::GetLastError());
    }
    FileRead result;
    result.status = ReadStatus::ok;
    // These are the same stamp fields that readWholeFile uses, so an unchanged file gets the same
    // stamp either way.
    result.stamp =
        stampOf(fileTimeValue(data.ftCreationTime), fileTimeValue(data.ftLastWriteTime),
                (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return result;
}

FileRead readWholeFile(const std::string& path, std::string& bytes) {
    // bytes is cleared first, so a failure to open returns with it empty.
    bytes.clear();
    // Shared for writing and deletion: a writer renaming a new file over this one while it
    // is read is not hindered.
    Handle file(::CreateFileW(
        apiPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return failedRead(::GetLastError());
    FileRead result;
    // At most five passes are made. A pass whose stamp is the same before and after reading is
    // returned, and the fifth pass is returned whatever its stamps.
    for (int attempt = 0;; ++attempt) {
        BY_HANDLE_FILE_INFORMATION before{};
        if (!::GetFileInformationByHandle(file.get(), &before)) return failedRead(::GetLastError());
        // Folders get EISDIR; devices, pipes and other handles that are not disk files get EINVAL.
        if ((before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
            ::GetFileType(file.get()) != FILE_TYPE_DISK) {
            result.error =
                (before.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EISDIR : EINVAL;
            result.status = ReadStatus::failed;
            return result;
        }
        const FileStamp stampBefore = stampOf(file.get(), before);
        bytes.clear();
        // The reserve is only a hint taken from the size before reading; a file that grows
        // meanwhile is still read in full.
        bytes.reserve(static_cast<std::size_t>(stampBefore.size));
        char buffer[1 << 16];
        LARGE_INTEGER offset{};
        for (;;) {
            OVERLAPPED at{};
            // Each read names its own offset, starting again at 0 on every pass, so the handle's
            // file position plays no part.
            at.Offset = static_cast<DWORD>(offset.QuadPart & 0xFFFFFFFF);
            at.OffsetHigh = static_cast<DWORD>(offset.QuadPart >> 32);
            DWORD n = 0;
            if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, &at)) {
                // ERROR_HANDLE_EOF at an offset past the end is the normal end of reading.
                if (::GetLastError() == ERROR_HANDLE_EOF) break;
                return failedRead(::GetLastError());
            }
            if (n == 0) break;
            bytes.append(buffer, n);
            offset.QuadPart += n;
        }
        BY_HANDLE_FILE_INFORMATION after{};
        if (!::GetFileInformationByHandle(file.get(), &after)) return failedRead(::GetLastError());
        const FileStamp stampAfter = stampOf(file.get(), after);
        // A writer working on the file while it was read: read it again, so that the
        // stamp returned belongs to the bytes returned.
        if (stampAfter == stampBefore || attempt == 4) {
            result.status = ReadStatus::ok;
            result.stamp = stampAfter;
            return result;
        }
    }
}

int writeFileAtomic(const std::string& path, std::string_view bytes) {
    ReplacementFile out;
    // As in copyFileAtomic, a link is resolved so that its target is replaced.
    if (int error = out.open(win32::resolveLink(path))) return error;
    if (int error = out.write(bytes.data(), bytes.size())) return error;
    return out.commit();
}

std::int64_t fileClockNowNs() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return win32::unixNs((static_cast<long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

std::string errorText(int error) {
    char buffer[256] = {};
    // When strerror_s fails, the number itself is shown, for example "error 5".
    if (::strerror_s(buffer, sizeof buffer, error) != 0) return "error " + std::to_string(error);
    return buffer;
}

}  // namespace zr::platform
