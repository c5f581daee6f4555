#include "temp_app_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zr::test {

namespace fs = std::filesystem;

namespace {

std::string nativeRelative(std::string relative) {
    std::replace(relative.begin(), relative.end(), '\\', '/');
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    return relative;
}

// Gives the owner full rights on everything below `folder`, so that a tree a test made
// read-only can still be removed.
void makeRemovable(const fs::path& folder) {
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_symlink(error)) continue;
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
}

}  // namespace

TempAppFolder::TempAppFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zr-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("TempAppFolder: cannot create a temporary folder");
    }
    root_ = pattern;
    app_ = root_ / "app";
    home_ = root_ / "home";
    config_ = home_ / ".config";
    data_ = home_ / ".local" / "share";
    runtime_ = root_ / "runtime";
    fs::create_directories(app_);
    fs::create_directories(config_);
    fs::create_directories(data_);
    fs::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    setEnv("HOME", home_);
    setEnv("XDG_CONFIG_HOME", config_);
    setEnv("XDG_DATA_HOME", data_);
    setEnv("XDG_RUNTIME_DIR", runtime_);
}

TempAppFolder::~TempAppFolder() {
    for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
        if (it->second) {
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        } else {
            ::unsetenv(it->first.c_str());
        }
    }
    makeRemovable(root_);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void TempAppFolder::setEnv(const char* name, const fs::path& value) {
    const char* previous = std::getenv(name);
    savedEnv_.emplace_back(
        name, previous != nullptr ? std::optional<std::string>(previous) : std::nullopt);
    ::setenv(name, value.c_str(), 1);
}

std::string TempAppFolder::path() const {
    return app_.string() + "/";
}

fs::path TempAppFolder::file(const std::string& relative) const {
    return app_ / nativeRelative(relative);
}

void TempAppFolder::write(const std::string& relative, const std::string& bytes) const {
    const fs::path target = file(relative);
    fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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
    for (auto it = fs::directory_iterator(file(relative), error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void TempAppFolder::makeFolder(const std::string& relative) const {
    fs::create_directories(file(relative));
}

}  // namespace zr::test
