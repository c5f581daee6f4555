#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

// Small helpers shared by the posix implementations.
namespace zr::platform::posix {

// Writes every byte, resuming after interruptions; false with errno set on failure.
inline bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

inline bool writeAll(int fd, std::string_view bytes) {
    return writeAll(fd, bytes.data(), bytes.size());
}

inline std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Writing through a link replaces the file it points to, as writing in place would.
inline std::string resolveLink(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string result(real);
    std::free(real);
    return result;
}

// A rename reaches the disk with its folder: flushed after every rename into place, so
// that a crash cannot bring back the old file after the program went on with the new.
inline void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The superuser working in someone's folder (the command line run by root on a user's
// application folder) gives what it creates the folder's owner and group, so that the user's
// own program can still replace and remove it. Anyone else keeps the default owner.
inline void giveFolderOwner(int fd, const std::string& folder) {
    if (::geteuid() != 0) return;
    struct stat owner {};
    struct stat mine {};
    if (::stat(folder.c_str(), &owner) != 0 || ::fstat(fd, &mine) != 0) return;
    if (mine.st_uid != owner.st_uid || mine.st_gid != owner.st_gid) {
        (void)::fchown(fd, owner.st_uid, owner.st_gid);
    }
}

// Creates a new partial file in `folder` (see PartialFile), already locked: it is made
// without a name, locked, and only then given its partial name, so that no clean-up in
// another process can take it for a leftover. Where the file system cannot make a file
// without a name it is created under its name and kept only when the lock was taken on
// the file that still bears it. Returns the descriptor, open for writing, and the path;
// or -1 with errno set.
int createLockedPartialFile(const std::string& folder, std::string& path);

}  // namespace zr::platform::posix
