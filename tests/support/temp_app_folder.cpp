/*
 * Creates a private temporary tree holding an app folder, a home with config and data folders, and
 * a runtime folder, and points HOME, the XDG variables and, on Windows, LOCALAPPDATA at it, so the
 * program under test writes only there. Each variable's previous value is saved as it is set; the
 * destructor restores them in reverse order, then restores write rights on the tree and deletes
 * it. The remaining methods address files by '/'-separated paths relative to the app folder,
 * creating parent folders on write and throwing when a file cannot be written or read.
 */
#include "temp_app_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zr::test {

namespace fs = std::filesystem;

namespace {

std::string nativeRelative(std::string relative) {
    // "\sub\a.txt" and "/sub/a.txt" both become "sub/a.txt", so they join the app folder's
    // trailing '/' with a single separator.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return relative;
}

// Gives the owner full rights on everything below `folder`, so that a tree a test made
// read-only can still be removed.
void makeRemovable(const fs::path& folder) {
    std::error_code error;
    // The first error ends the walk; anything not reached is left as it is, and remove_all's own
    // errors are ignored.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // fs::permissions follows symlinks, so changing one would alter its target, which may lie
        // outside the tree.
        if (it->is_symlink(error)) continue;
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
}

#ifdef _WIN32
// A new folder under the user's temporary folder; the name is tried until one is free.
fs::path makeTemporaryRoot() {
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, base);
    if (n == 0) throw std::runtime_error("TempAppFolder: no temporary folder");
    // The name mixes the process id with the performance counter modulo 1000003; CreateDirectoryW
    // fails when the name already exists, so a clash just tries again, up to 1000 times.
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        fs::path candidate =
            fs::path(base) / ("zr-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                              std::to_string(now.QuadPart % 1000003));
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
    }
    throw std::runtime_error("TempAppFolder: cannot create a temporary folder");
}
#endif

}  // namespace

TempAppFolder::TempAppFolder() {
#ifdef _WIN32
    root_ = makeTemporaryRoot();
#else
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zr-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("TempAppFolder: cannot create a temporary folder");
    }
    root_ = pattern;
#endif
    app_ = root_ / "app";
    home_ = root_ / "home";
    config_ = home_ / ".config";
    data_ = home_ / ".local" / "share";
    runtime_ = root_ / "runtime";
    fs::create_directories(app_);
    fs::create_directories(config_);
    fs::create_directories(data_);
    fs::create_directories(runtime_);
#ifdef _WIN32
    // The user's data folder of the Windows programs.
    setEnv("LOCALAPPDATA", data_);
#else
    ::chmod(runtime_.c_str(), 0700);
#endif
    // Each setEnv records the variable's earlier value first, so the destructor can put it back.
    setEnv("HOME", home_);
    setEnv("XDG_CONFIG_HOME", config_);
    setEnv("XDG_DATA_HOME", data_);
    setEnv("XDG_RUNTIME_DIR", runtime_);
}

TempAppFolder::~TempAppFolder() {
    // Reverse order means that, for a name set twice, the value from before the first setting is
    // the one left in place.
    for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
#ifdef _WIN32
        // An empty value removes the variable.
        ::_putenv_s(it->first.c_str(), it->second ? it->second->c_str() : "");
#else
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
#endif
    }
    // A test may leave read-only folders behind, whose contents could not be deleted without owner
    // rights.
    makeRemovable(root_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void TempAppFolder::setEnv(const char* name, const fs::path& value) {
    const char* previous = std::getenv(name);
    // An unset variable is saved as nullopt, so the destructor removes it instead of setting it to
    // an empty value.
    savedEnv_.emplace_back(
        name, previous != nullptr ? std::optional<std::string>(previous) : std::nullopt);
#ifdef _WIN32
    ::_putenv_s(name, value.string().c_str());
#else
    ::setenv(name, value.c_str(), 1);
#endif
}

std::string TempAppFolder::path() const {
    // With '/' between folders, as the program writes paths on every system.
    return app_.generic_string() + "/";
}

// Written with '/' on every system, as the program writes its paths, so that a test can
// compare them with what the program reports.
fs::path TempAppFolder::file(const std::string& relative) const {
    // For example, file("sub\a.txt") gives <root>/app/sub/a.txt on every system.
    return fs::path(path() + nativeRelative(relative));
}

void TempAppFolder::write(const std::string& relative, const std::string& bytes) const {
    const fs::path target = file(relative);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed before it is checked, so a failure while flushing also throws.
    out.close();
    if (!out) throw std::runtime_error("TempAppFolder: cannot write " + target.string());
}

std::string TempAppFolder::read(const std::string& relative) const {
    const fs::path source = file(relative);
    std::ifstream in(source, std::ios::binary);
    if (!in) throw std::runtime_error("TempAppFolder: cannot read " + source.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool TempAppFolder::exists(const std::string& relative) const {
    std::error_code ignored;
    return fs::exists(file(relative), ignored);
}

std::vector<std::string> TempAppFolder::list(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code error;
    // A missing folder or an iteration error ends the loop instead of throwing, so a missing
    // folder gives an empty list.
    for (auto it = fs::directory_iterator(file(relative), error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted to make results comparable.
    std::sort(names.begin(), names.end());
    return names;
}

void TempAppFolder::makeFolder(const std::string& relative) const {
    fs::create_directories(file(relative));
}

}  // namespace zr::test
