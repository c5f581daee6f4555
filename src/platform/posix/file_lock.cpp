#include "platform/file_lock.h"

#include "platform/posix/fd_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zr::platform {

namespace {

// Resumes after signals; with `wait` blocks until the lock is free.
bool takeLock(int fd, bool wait) {
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

FileLock::~FileLock() {
    unlock();
}

LockResult FileLock::lock(const std::string& lockFilePath, bool wait) {
    unlock();
    // O_NOFOLLOW: a link planted under the lock file's name creates nothing elsewhere.
    int fd = ::open(lockFilePath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        posix::giveFolderOwner(fd, posix::folderOf(lockFilePath));
    } else if (errno == EEXIST) {
        // A lock needs no more than reading: a lock file that someone else created, and
        // that this process may not write, locks as well.
        fd = ::open(lockFilePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd < 0) return LockResult::unavailable;
    if (!takeLock(fd, wait)) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? LockResult::busy : LockResult::unavailable;
    }
    fd_ = fd;
    return LockResult::locked;
}

void FileLock::unlock() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

UpdateLock::UpdateLock(const std::string& path) {
    const std::string target = posix::resolveLink(path);
    const std::string folder = posix::folderOf(target);
    // Each round locks what bears the name now; a writer that renamed its file over the
    // name meanwhile sends the next round to the new file. The bound only guards against
    // a name that keeps changing without ever being locked.
    for (int round = 0; round < 1000; ++round) {
        bool missing = false;
        int fd = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno != ENOENT) return;
            missing = true;
            fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) return;
        }
        if (!takeLock(fd, true)) {
            ::close(fd);
            return;
        }
        struct stat held {};
        struct stat named {};
        const bool namedNow = ::stat(target.c_str(), &named) == 0;
        const bool stillOurs = missing
                                   ? (!namedNow && errno == ENOENT)
                                   : (namedNow && ::fstat(fd, &held) == 0 && sameFile(held, named));
        if (stillOurs) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

UpdateLock::~UpdateLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace zr::platform
