#include "platform/partial_file.h"

#include "platform/posix/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace zr::platform {

namespace {

using posix::folderOf;

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The permissions a new file gets from the process's file-creation mask.
unsigned newFileMode() {
    unsigned mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::string_view(line).starts_with("Umask:")) {
                mask = static_cast<unsigned>(std::strtoul(line + 6, nullptr, 8));
                break;
            }
        }
        std::fclose(status);
    }
    return 0666U & ~mask;
}

bool isPartialName(std::string_view name) {
    const std::string_view prefix = PartialFile::kPrefix;
    return name.size() > prefix.size() && name.starts_with(prefix);
}

// A name no other partial file of this or another process has at the moment (the link or
// the creation fails with EEXIST otherwise, and the next name is tried).
std::string newPartialPath(const std::string& folder) {
    static std::atomic<unsigned> counter{0};
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return folder + "/" + PartialFile::kPrefix + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1)) + "-" + std::to_string(now.tv_nsec);
}

bool lockNow(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// The unnamed file, locked, then linked under a partial name. -1 with errno set; EOPNOTSUPP
// when the file system makes no unnamed files.
int createUnnamedThenLink(const std::string& folder, std::string& path) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Kernels and file systems without unnamed files answer in one of these ways.
        if (errno == EISDIR || errno == EINVAL || errno == ENOENT) errno = EOPNOTSUPP;
        return -1;
    }
    if (!lockNow(fd)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = newPartialPath(folder);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path = std::move(candidate);
            return fd;
        }
        if (errno == EEXIST) continue;
        // No /proc, or a file system that cannot link: fall back to a named creation.
        const int error =
            (errno == ENOENT || errno == EPERM || errno == EXDEV) ? EOPNOTSUPP : errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    ::close(fd);
    errno = EEXIST;
    return -1;
}

// Created under its name, then locked: kept only when the lock is on the file that still
// bears the name, which a clean-up in another process may have removed in between.
int createNamedThenLock(const std::string& folder, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = newPartialPath(folder);
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        struct stat opened {};
        struct stat named {};
        if (lockNow(fd) && ::fstat(fd, &opened) == 0 && ::lstat(candidate.c_str(), &named) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
            path = std::move(candidate);
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

namespace posix {

int createLockedPartialFile(const std::string& folder, std::string& path) {
    const int fd = createUnnamedThenLink(folder, path);
    if (fd >= 0 || errno != EOPNOTSUPP) return fd;
    return createNamedThenLock(folder, path);
}

}  // namespace posix

PartialFile::PartialFile() = default;

PartialFile::~PartialFile() {
    discard();
}

int PartialFile::open(const std::string& target) {
    discard();
    target_ = target;
    owner_ = -1;
    group_ = -1;
    const std::string folder = folderOf(target);
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && nameOf(target).size() > static_cast<std::size_t>(nameMax)) {
        return ENAMETOOLONG;
    }
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return EISDIR;
        mode_ = S_ISREG(existing.st_mode) ? (existing.st_mode & 07777) : newFileMode();
        if (S_ISREG(existing.st_mode)) {
            owner_ = existing.st_uid;
            group_ = existing.st_gid;
        }
    } else if (errno == ENOENT) {
        mode_ = newFileMode();
    } else {
        return errno;
    }
    const int fd = posix::createLockedPartialFile(folder, temp_);
    if (fd < 0) return errno;
    fd_ = fd;
    if (owner_ < 0) posix::giveFolderOwner(fd_, folder);
    return 0;
}

int PartialFile::write(const char* data, std::size_t size) {
    if (fd_ < 0) return EBADF;
    if (!posix::writeAll(fd_, data, size)) return errno;  // the file is then discarded
    written_ += size;
    // Start the disk writes of every full 8 MiB as the file grows, without waiting for
    // them: the flush in commit() then finds little left to do, so the window that
    // handles events between blocks does not stall at the end of a large download.
    constexpr std::uint64_t kWritebackStep = 8U << 20U;
    if (written_ - writebackStarted_ >= kWritebackStep) {
        ::sync_file_range(fd_, static_cast<off_t>(writebackStarted_),
                          static_cast<off_t>(written_ - writebackStarted_), SYNC_FILE_RANGE_WRITE);
        writebackStarted_ = written_;
    }
    return 0;
}

int PartialFile::commit() {
    if (fd_ < 0) return EBADF;
    int error = 0;
    if (owner_ >= 0) {
        struct stat mine {};
        if (::fstat(fd_, &mine) == 0 && (static_cast<long long>(mine.st_uid) != owner_ ||
                                         static_cast<long long>(mine.st_gid) != group_)) {
            // Only the superuser may give a file away; anyone else keeps it as their own,
            // as before, rather than fail the write.
            (void)::fchown(fd_, static_cast<uid_t>(owner_), static_cast<gid_t>(group_));
        }
    }
    // After the owner: a change of owner may clear the set-id bits.
    if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) error = errno;
    // Renamed while still locked and open: until the rename the file is in use, and the
    // clean-up of another process leaves it alone.
    if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        return error;
    }
    temp_.clear();
    const int closed = ::close(fd_);
    fd_ = -1;
    (void)closed;  // the content is on disk already (fsync above)
    posix::syncFolder(folderOf(target_));
    return 0;
}

void PartialFile::discard() {
    // Removed before it is let go, so that it is never there unlocked.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int removeAbandonedPartialFiles(const std::string& folder) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return 0;
    DIR* dir = ::fdopendir(folderFd);
    if (dir == nullptr) {
        ::close(folderFd);
        return 0;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        if (isPartialName(entry->d_name)) names.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const std::string& name : names) {
        const int fd =
            ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        struct stat named {};
        // Only a regular file that nobody holds, and still the one under that name.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(::dirfd(dir), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_ino == opened.st_ino && named.st_dev == opened.st_dev &&
            ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) {
            ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace zr::platform
