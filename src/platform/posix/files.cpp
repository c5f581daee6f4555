/*
 * Implements the platform's file operations with POSIX calls: existence tests, folder creation and
 * recursive emptying, whole-file reads that return a stamp of device, inode, size and times, and
 * atomic writes and copies through ReplacementFile. Failures come back as booleans, errno values,
 * FileRead statuses or, in copyFileAtomic, a thrown Error. A missing path (ENOENT or ENOTDIR) is
 * reported apart from other failures. FileDescriptor closes each descriptor it owns when it goes
 * out of scope, so early returns leave none open.
 */
#include "platform/files.h"

#include "platform/posix/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/error.h"
#include "platform/partial_file.h"

namespace zr::platform {

using posix::resolveLink;
namespace {

// Nanoseconds since the epoch: 2 s and 5 ns give 2000000005. An int64 holds about 292 years of
// them.
std::int64_t toNs(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Gathers a stat result's identity (device, inode), size and times. readWholeFile compares two
// such stamps to tell whether the file changed while it was being read.
FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.modifiedNs = toNs(st.st_mtim);
    s.changedNs = toNs(st.st_ctim);
    return s;
}

// ENOTDIR counts as missing too: it arises when a component of the path, such as a in a/b, is a
// file rather than a folder.
bool isMissingError(int error) {
    return error == ENOENT || error == ENOTDIR;
}

// Owns one descriptor, -1 meaning none, and closes it on destruction or reset. Copying is deleted
// so that no descriptor is closed twice; release hands the descriptor back without closing it.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

// A new file beside the one it will replace. Renaming it over the target is atomic, so a
// reader (another instance, say) sees the old content or the new one, never a mixture.
// It is a partial file as a download's is, so that the leftover of a killed process is
// found and removed by removeAbandonedPartialFiles, and it keeps the target's mode, owner
// and group.
class ReplacementFile {
  public:
    // Returns 0 or the errno.
    int open(const std::string& target) {
        // A missing target is allowed and yields a new file. An existing one must be a non-folder
        // the process may write to, so a read-only target is refused before anything is written.
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) return EISDIR;
            if (::access(target.c_str(), W_OK) != 0) return errno;
        } else if (!isMissingError(errno)) {
            return errno;
        }
        return file_.open(target);
    }
    int write(const char* data, std::size_t size) { return file_.write(data, size); }
    int commit() { return file_.commit(); }

  private:
    PartialFile file_;
};

// Deletes every entry under folderFd depth first and leaves the folder itself. It keeps going
// after a failure and returns false if any entry could not be removed; an entry that vanished
// meanwhile counts as removed.
bool clearFolder(int folderFd) {
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // listed and folderFd stays open for the *at calls below.
    int listFd = ::dup(folderFd);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return false;
    }
    // All names are read before any is deleted, so removing entries does not disturb the directory
    // stream.
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);

    bool ok = true;
    for (const std::string& name : names) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW: a link, even one to a folder, is removed as a link, and its target
        // is not touched.
        if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && isMissingError(errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: an entry swapped for a link meanwhile is not entered.
            FileDescriptor sub(
                ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub.get() < 0) {
                ok = false;
                continue;
            }
            // The call comes before && ok, so it still runs after an earlier failure. The
            // descriptor is closed before the folder itself is removed.
            ok = clearFolder(sub.get()) && ok;
            sub.reset();
            ok = ::unlinkat(folderFd, name.c_str(), AT_REMOVEDIR) == 0 && ok;
        } else {
            ok = ::unlinkat(folderFd, name.c_str(), 0) == 0 && ok;
        }
    }
    return ok;
}

}  // namespace

// True for anything but a folder, pipes and devices included. stat follows links, so a dangling
// link gives false.
bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool directoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool regularFileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool createDirectory(const std::string& path) {
    // mkdir's mode is narrowed by the umask. The new folder is then opened and handed to
    // giveFolderOwner with folderOf of the path. If that open fails, the result is still true.
    if (::mkdir(path.c_str(), 0777) == 0) {
        FileDescriptor created(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string bare = path;
        while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
        if (created.get() >= 0) posix::giveFolderOwner(created.get(), posix::folderOf(bare));
        return true;
    }
    // An existing path succeeds only if it is a folder; an existing file gives false.
    return errno == EEXIST && directoryExists(path);
}

bool deleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool removeEmptyDirectory(const std::string& path) {
    return ::rmdir(path.c_str()) == 0;
}

bool removeAllInside(const std::string& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    return clearFolder(fd.get());
}

// Throws Error on any failure, with a message naming both paths and the errno text. The source is
// checked through the descriptor it is read from, so the checked file and the copied file are the
// same one.
void copyFileAtomic(const std::string& src, const std::string& dst) {
    auto fail = [&](int error) {
        throw Error("Unable to copy " + src + " to " + dst + ": " + errorText(error));
    };
    FileDescriptor in(::open(src.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) fail(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) fail(errno);
    if (S_ISDIR(st.st_mode)) fail(EISDIR);
    ReplacementFile out;
    if (int error = out.open(resolveLink(dst))) fail(error);
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            // A read interrupted by a signal is retried. A result of 0 bytes means end of file.
            if (errno == EINTR) continue;
            fail(errno);
        }
        if (n == 0) break;
        if (int error = out.write(buffer.data(), static_cast<std::size_t>(n))) fail(error);
    }
    if (int error = out.commit()) fail(error);
}

// readlink does not NUL-terminate, and a result that fills the whole buffer may have been cut
// short, so the buffer doubles and the read repeats. Any error gives an empty string.
std::string executablePath() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

// Joins a relative path to the working directory without resolving . or ..: with cwd /home/u, a/b
// becomes /home/u/a/b, and with cwd / it becomes /a/b. If getcwd fails, the path comes back
// unchanged.
std::string absolutePath(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return path;
    std::string result(cwd);
    std::free(cwd);
    if (result.empty() || result.back() != '/') result += '/';
    return result + path;
}

// Follows links, so the stamp belongs to the file a link points to.
FileRead statFile(const std::string& path) {
    FileRead result;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        result.error = errno;
        result.status = isMissingError(errno) ? ReadStatus::missing : ReadStatus::failed;
        return result;
    }
    result.status = ReadStatus::ok;
    result.stamp = stampOf(st);
    return result;
}

// On failure, bytes may hold part of the content read so far.
FileRead readWholeFile(const std::string& path, std::string& bytes) {
    FileRead result;
    bytes.clear();
    // O_NONBLOCK: opening a named pipe must not wait for a writer.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        result.error = errno;
        result.status = isMissingError(errno) ? ReadStatus::missing : ReadStatus::failed;
        return result;
    }
    struct stat before {};
    for (int attempt = 0;; ++attempt) {
        if (::fstat(fd.get(), &before) != 0) {
            result.error = errno;
            result.status = ReadStatus::failed;
            return result;
        }
        // Pipes, devices and the like are refused after opening: EISDIR for folders, EINVAL for
        // the rest.
        if (!S_ISREG(before.st_mode)) {
            result.error = S_ISDIR(before.st_mode) ? EISDIR : EINVAL;
            result.status = ReadStatus::failed;
            return result;
        }
        bytes.clear();
        // Each attempt restarts at offset 0 with pread, so a retry rereads from the start. The
        // reserve is only a hint: a file that grows is still read to its end.
        bytes.reserve(static_cast<std::size_t>(before.st_size));
        char buffer[1 << 16];
        off_t offset = 0;
        for (;;) {
            ssize_t n = ::pread(fd.get(), buffer, sizeof buffer, offset);
            if (n < 0) {
                if (errno == EINTR) continue;
                result.error = errno;
                result.status = ReadStatus::failed;
                return result;
            }
            if (n == 0) break;
            bytes.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        struct stat after {};
        if (::fstat(fd.get(), &after) != 0) {
            result.error = errno;
            result.status = ReadStatus::failed;
            return result;
        }
        // A writer working on the file while it was read: read it again, so that the
        // stamp returned belongs to the bytes returned.
        if (stampOf(after) == stampOf(before) || attempt == 4) {
            // After five attempts (0 through 4), the last read is returned with its closing stamp
            // even if the file was still changing.
            result.status = ReadStatus::ok;
            result.stamp = stampOf(after);
            return result;
        }
    }
}

// Returns 0, or the first errno from opening, writing or committing.
int writeFileAtomic(const std::string& path, std::string_view bytes) {
    ReplacementFile out;
    if (int error = out.open(resolveLink(path))) return error;
    if (int error = out.write(bytes.data(), bytes.size())) return error;
    return out.commit();
}

// Wall-clock time on the same nanosecond scale as the stamps' modification and change times, so
// the two can be compared. The coarse clock is only as fine as the kernel tick.
std::int64_t fileClockNowNs() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return toNs(now);
}

std::string errorText(int error) {
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not be in buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}

}  // namespace zr::platform
