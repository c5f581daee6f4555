/*
 * Implements the platform Shell for POSIX desktops: URLs and folders go to xdg-open, started in
 * its own session and reaped by a detached thread, and items go to the freedesktop Trash. A Trash
 * move reserves a free name by creating its .trashinfo file exclusively, writes the record, then
 * renames the item into Trash/files or, across file systems, copies the whole tree and only
 * afterwards removes the original. Folders are reached one name at a time through descriptors that
 * Fd closes.
 */
#include "platform/shell.h"

#include "platform/posix/fd_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace zr::platform {

using posix::writeAll;

namespace {

// An owned file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    // Self-assignment is skipped: reset() first would close the descriptor about to be taken over.
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// --- starting the desktop's opener -----------------------------------------------

// Starts a program by name from PATH with exactly these arguments (no shell reads them)
// in a session of its own, and reaps it in the background.
bool spawnDetached(const std::vector<std::string>& args) {
    // argv points into args, which must outlive the spawn call; the const_cast only satisfies
    // posix_spawnp's char* signature.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return false;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no signals blocked and every signal at its default action, whatever
    // this process blocks or ignores; SETSID puts it in a new session.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up in PATH; rc is an error number, not -1 with errno.
    const int rc = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return false;
    // Waiting in a detached thread collects the exit status so the child does not remain a zombie,
    // without blocking the caller.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

// --- the freedesktop Trash ---------------------------------------------------------

std::string trashFolder() {
    // Only absolute values are used; a relative or empty XDG_DATA_HOME falls back to HOME, and
    // with neither the result is empty, which makes trash() fail.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/Trash";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share/Trash";
    return {};
}

// Empty names between slashes are skipped: "/a//b/" gives {"a", "b"}, and "/" gives none.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string_view::npos) end = path.size();
        if (end > begin) parts.emplace_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// Opens a folder one name at a time, so that no system call sees a path longer than one
// name: paths of any length work. Creates missing folders (mode 0700) when asked.
Fd openFolder(const std::string& path, bool create) {
    // A relative path starts from the working directory; O_PATH descriptors are enough for the *at
    // calls that follow.
    Fd current(::open(path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : components(path)) {
        // A failed open leaves current invalid, so the caller gets an invalid Fd either here or at
        // the end.
        if (!current.valid()) return {};
        int next = ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST is accepted because another process may create the folder between the openat
            // and the mkdirat.
            if (::mkdirat(current.get(), name.c_str(), 0700) != 0 && errno != EEXIST) return {};
            next = ::openat(current.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        current = Fd(next);
    }
    return current;
}

// Every byte outside letters, digits, "-._~" and "/" becomes %XX in upper-case hex: a space gives
// "%20", and the UTF-8 bytes C3 A9 give "%C3%A9".
std::string percentEncoded(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                           byte == '_' || byte == '~' || byte == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// The name under which an item is kept in the Trash: its own name, shortened so that
// the ".trashinfo" file name still fits, without cutting a UTF-8 sequence.
std::string trashBaseName(std::string name) {
    constexpr std::size_t kMaxBase = 200;
    if (name.size() <= kMaxBase) return name;
    // The loop below steps back over UTF-8 continuation bytes (10xxxxxx): if name[200] continues a
    // character that began at name[199], cut becomes 199 and that whole character is dropped.
    std::size_t cut = kMaxBase;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
    return name;
}

bool removeTree(int folderFd, const char* name);

bool removeEntries(int folderFd) {
    // closedir closes the descriptor it was given, so the listing works on a duplicate and
    // folderFd stays open for the removals.
    const int listFd = ::dup(folderFd);
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return false;
    }
    // Names are gathered first and the listing closed before anything is removed, so deletions do
    // not run alongside readdir.
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    bool ok = true;
    // removeTree runs before the &&, so every entry is tried even after one fails.
    for (const std::string& name : names) ok = removeTree(folderFd, name.c_str()) && ok;
    return ok;
}

bool removeTree(int folderFd, const char* name) {
    struct stat info {};
    if (::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    // Anything but a folder, a symbolic link included, is unlinked itself; links are never
    // followed.
    if (!S_ISDIR(info.st_mode)) return ::unlinkat(folderFd, name, 0) == 0;
    Fd sub(::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.valid()) return false;
    const bool emptied = removeEntries(sub.get());
    sub.reset();
    return emptied && ::unlinkat(folderFd, name, AT_REMOVEDIR) == 0;
}

bool copyTree(int fromFolder, const char* fromName, int toFolder, const char* toName);

bool copyFile(int fromFolder, const char* fromName, int toFolder, const char* toName,
              const struct stat& info) {
    Fd from(::openat(fromFolder, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!from.valid()) return false;
    // O_EXCL makes the copy fail rather than overwrite an existing name; the file is written as
    // 0600 and gets the source's mode at the end.
    Fd to(::openat(toFolder, toName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!to.valid()) return false;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(from.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        if (!writeAll(to.get(), buffer.data(), static_cast<std::size_t>(got))) return false;
    }
    // Access and modification times are carried over; failures of futimens and fchmod are ignored,
    // and only fsync decides the result.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(to.get(), times);
    ::fchmod(to.get(), info.st_mode & 07777);
    return ::fsync(to.get()) == 0;
}

bool copyFolder(int fromFolder, const char* fromName, int toFolder, const char* toName,
                const struct stat& info) {
    Fd from(::openat(fromFolder, fromName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from.valid()) return false;
    // Created 0700 and given the source's mode only after its entries are copied, so a read-only
    // source folder still receives them.
    if (::mkdirat(toFolder, toName, 0700) != 0) return false;
    Fd to(::openat(toFolder, toName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!to.valid()) return false;
    const int listFd = ::dup(from.get());
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return false;
    }
    bool ok = true;
    while (ok) {
        // errno is cleared so that a null from readdir can tell the end of the listing (errno 0)
        // from an error.
        errno = 0;
        dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // A failed entry ends the loop with ok false; what was already copied stays for the caller
        // to remove.
        ok = copyTree(from.get(), entry->d_name, to.get(), entry->d_name);
    }
    ::closedir(dir);
    ::fchmod(to.get(), info.st_mode & 07777);
    return ok;
}

bool copyTree(int fromFolder, const char* fromName, int toFolder, const char* toName) {
    struct stat info {};
    if (::fstatat(fromFolder, fromName, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(info.st_mode)) return copyFile(fromFolder, fromName, toFolder, toName, info);
    if (S_ISDIR(info.st_mode)) return copyFolder(fromFolder, fromName, toFolder, toName, info);
    if (S_ISLNK(info.st_mode)) {
        // One byte more than the size lstat reported: a result that fills the buffer means the
        // link changed meanwhile, and the copy fails.
        std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1);
        const ssize_t size = ::readlinkat(fromFolder, fromName, target.data(), target.size());
        if (size < 0 || static_cast<std::size_t>(size) >= target.size()) return false;
        target[static_cast<std::size_t>(size)] = '\0';
        return ::symlinkat(target.data(), toFolder, toName) == 0;
    }
    // A FIFO is recreated with the same permission bits, not read.
    if (S_ISFIFO(info.st_mode)) return ::mkfifoat(toFolder, toName, info.st_mode & 07777) == 0;
    return false;  // sockets and devices are not copied
}

// Moves `path` (file or folder) into the user's Trash: the item goes to Trash/files
// under a free name, and Trash/info/NAME.trashinfo records where it came from and when.
// The info file is created first and exclusively, which reserves the name.
bool trash(const std::string& path) {
    // Trailing slashes are dropped below: "/a/b/" becomes "/a/b", while "/" stays and is refused.
    std::string absolute = path;
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    if (absolute.empty() || absolute == "/") return false;
    if (!absolute.starts_with('/')) {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) return false;
        absolute = std::string(cwd) + "/" + absolute;
        std::free(cwd);
    }
    const std::size_t slash = absolute.rfind('/');
    // For "/x" the slash is at 0, so the parent is "/" and the name "x".
    const std::string parentPath = slash == 0 ? "/" : absolute.substr(0, slash);
    const std::string name = absolute.substr(slash + 1);
    if (name == "." || name == "..") return false;

    Fd parent = openFolder(parentPath, false);
    if (!parent.valid()) return false;
    struct stat info {};
    if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;

    const std::string trashPath = trashFolder();
    if (trashPath.empty()) return false;
    Fd trashFd = openFolder(trashPath, true);
    if (!trashFd.valid()) return false;
    for (const char* sub : {"files", "info"}) {
        if (::mkdirat(trashFd.get(), sub, 0700) != 0 && errno != EEXIST) return false;
    }
    Fd filesFd(::openat(trashFd.get(), "files", O_PATH | O_DIRECTORY | O_CLOEXEC));
    Fd infoFd(::openat(trashFd.get(), "info", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!filesFd.valid() || !infoFd.valid()) return false;

    const std::string base = trashBaseName(name);
    std::string trashName;
    std::string infoName;
    Fd infoFile;
    // Tries "name", then "name.2", "name.3" and so on: the O_EXCL creation of the .trashinfo file
    // reserves a name, and when Trash/files already holds that name the reservation is undone and
    // the next tried.
    for (int attempt = 1; attempt < 100000 && !infoFile.valid(); ++attempt) {
        trashName = attempt == 1 ? base : base + "." + std::to_string(attempt);
        infoName = trashName + ".trashinfo";
        infoFile = Fd(::openat(infoFd.get(), infoName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!infoFile.valid()) {
            if (errno != EEXIST) return false;
            continue;
        }
        struct stat taken {};
        if (::fstatat(filesFd.get(), trashName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            infoFile.reset();
            ::unlinkat(infoFd.get(), infoName.c_str(), 0);
        }
    }
    if (!infoFile.valid()) return false;

    const std::string record = "[Trash Info]\nPath=" + percentEncoded(absolute) +
                               "\nDeletionDate=" + deletionDate() + "\n";
    const bool recorded = writeAll(infoFile.get(), record.data(), record.size());
    infoFile.reset();
    // Drops the reserved .trashinfo file and reports failure, for each path after the reservation
    // that does not move the item.
    const auto giveBack = [&] {
        ::unlinkat(infoFd.get(), infoName.c_str(), 0);
        return false;
    };
    if (!recorded) return giveBack();

    if (::renameat(parent.get(), name.c_str(), filesFd.get(), trashName.c_str()) == 0) {
        return true;
    }
    // Only a cross-device error leads to copying; any other failure gives the name back.
    if (errno != EXDEV) return giveBack();
    // Another file system: copy whole, and only then delete the original.
    Fd copyFrom(::openat(parent.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd copyTo(::openat(filesFd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!copyFrom.valid() || !copyTo.valid() ||
        !copyTree(copyFrom.get(), name.c_str(), copyTo.get(), trashName.c_str())) {
        // A partial copy is removed from Trash/files before the name is given back.
        if (copyTo.valid()) removeTree(copyTo.get(), trashName.c_str());
        return giveBack();
    }
    // The result is whether the original could be fully removed; the copy and its record stay
    // either way.
    return removeTree(copyFrom.get(), name.c_str());
}

class PosixShell : public Shell {
  public:
    bool openUrl(const std::string& url) override {
        // An address that starts with '-' would be read as an option of the opener.
        if (url.empty() || url.starts_with('-')) return false;
        return spawnDetached({"xdg-open", url});
    }

    bool exploreFolder(const std::string& path) override {
        if (path.empty()) return false;
        // A path starting with '-' gets "./" in front so the opener takes it as a path: "-notes"
        // becomes "./-notes".
        return spawnDetached({"xdg-open", path.starts_with('-') ? "./" + path : path});
    }

    bool moveToTrash(const std::string& path) override { return trash(path); }
};

}  // namespace

Shell& posixShell() {
    static PosixShell shell;
    return shell;
}

}  // namespace zr::platform

namespace zr::platform {

Shell& systemShell() {
    return posixShell();
}

}  // namespace zr::platform
