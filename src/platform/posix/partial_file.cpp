#include "platform/partial_file.h"

#include "platform/posix/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace zr::platform {

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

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

}  // namespace

PartialFile::PartialFile() = default;

PartialFile::~PartialFile() {
    discard();
}

int PartialFile::open(const std::string& target) {
    discard();
    target_ = target;
    const std::string folder = folderOf(target);
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && nameOf(target).size() > static_cast<std::size_t>(nameMax)) {
        return ENAMETOOLONG;
    }
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return EISDIR;
        mode_ = S_ISREG(existing.st_mode) ? (existing.st_mode & 07777) : newFileMode();
    } else if (errno == ENOENT) {
        mode_ = newFileMode();
    } else {
        return errno;
    }
    std::string pattern = folder + "/" + kPrefix + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // Held until the file is closed: tells removeAbandonedPartialFiles it is in use.
    ::flock(fd, LOCK_EX | LOCK_NB);
    fd_ = fd;
    temp_ = pattern;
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
    if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) error = errno;
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
    if (error != 0) {
        discard();
        return error;
    }
    temp_.clear();
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}

void PartialFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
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
