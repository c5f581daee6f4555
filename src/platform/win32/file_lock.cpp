#include "platform/file_lock.h"

#include <cstdint>
#include <cwchar>

#include "platform/win32/win32_files.h"
#include "platform/win32/win32_text.h"

namespace zr::platform {

using win32::apiPath;
using win32::Handle;

namespace {

// LockFileEx locks belong to the handle: two FileLocks on one file exclude each other in
// one process as in two. The system unlocks them when the handle closes, a killed
// process's included.
bool takeLock(HANDLE file, bool wait) {
    OVERLAPPED at{};
    return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY), 0,
                        1, 0, &at) != 0;
}

}  // namespace

FileLock::~FileLock() {
    unlock();
}

LockResult FileLock::lock(const std::string& lockFilePath, bool wait) {
    unlock();
    const std::wstring path = apiPath(lockFilePath);
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // A lock needs no more than reading: a lock file that this process may not write
        // locks as well.
        file.reset(::CreateFileW(path.c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file.valid()) return LockResult::unavailable;
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return LockResult::unavailable;
    }
    if (!takeLock(file.get(), wait)) {
        const DWORD error = ::GetLastError();
        return (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING)
                   ? LockResult::busy
                   : LockResult::unavailable;
    }
    fd_ = win32::handleToInt(file.release());
    return LockResult::locked;
}

void FileLock::unlock() {
    if (fd_ >= 0) ::CloseHandle(win32::intToHandle(fd_));
    fd_ = -1;
}

// Windows cannot rename a file over one that is held open, so this lock is not taken on
// the file itself: it is a named mutex of the session whose name is made from the file's
// full path (case-blind, as the file system is). The system releases it when its holder
// ends, a killed one included (the next holder then gets it as abandoned, which is fine:
// a write is a rename, so the file itself is whole). Nothing is created on disk.
UpdateLock::UpdateLock(const std::string& path) {
    std::wstring full = apiPath(win32::resolveLink(path));
    ::CharUpperBuffW(full.data(), static_cast<DWORD>(full.size()));
    // FNV-1a over the UTF-16 units: the name must not hold '\' and is limited in length.
    std::uint64_t hash = 1469598103934665603ULL;
    for (wchar_t c : full) {
        hash ^= static_cast<std::uint16_t>(c);
        hash *= 1099511628211ULL;
    }
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\zodaraziz-update-%016llx",
                  static_cast<unsigned long long>(hash));
    Handle mutex(::CreateMutexW(nullptr, FALSE, name));
    if (!mutex.valid()) return;
    const DWORD waited = ::WaitForSingleObject(mutex.get(), INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) return;
    fd_ = win32::handleToInt(mutex.release());
}

UpdateLock::~UpdateLock() {
    if (fd_ < 0) return;
    const HANDLE mutex = win32::intToHandle(fd_);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

}  // namespace zr::platform
