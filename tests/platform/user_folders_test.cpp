#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/user_folders.h"

namespace {

using namespace zr::platform;

// Sets an environment variable for one scope, and puts back what was there.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_.has_value()) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserFolders, DataHomeFollowsTheXdgRules) {
    const struct {
        const char* dataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data/home", "/home/u", "/data/home"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {"relative/data", "/home/u", "/home/u/.local/share"},  // not absolute: ignored
        {nullptr, "/home/u/", "/home/u/.local/share"},
    };
    for (const auto& c : cases) {
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(userDataHome(), c.expected) << (c.dataHome ? c.dataHome : "(unset)");
    }
}

TEST(UserFolders, MissingFoldersAreMadePrivateAndTheirWritabilityIsSeen) {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("zr-user-folders-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    const std::string deep = (base / "a" / "b" / "zodaraziz").string();
    ASSERT_TRUE(createPrivateDirectories(deep));
    EXPECT_TRUE(createPrivateDirectories(deep));  // already there
    struct stat info {};
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(canWriteFolder(deep));
    EXPECT_FALSE(canWriteFolder((base / "missing").string()));
    EXPECT_FALSE(createPrivateDirectories(""));
    // A file in the way is not a folder.
    const std::string file = (base / "file").string();
    std::fclose(std::fopen(file.c_str(), "w"));
    EXPECT_FALSE(createPrivateDirectories(file + "/below"));
    EXPECT_FALSE(createPrivateDirectories(file));
    std::filesystem::remove_all(base);
}

}  // namespace
