/*
 * Tests the user-folder helpers: how userDataHome resolves from XDG_DATA_HOME and HOME, and how
 * createPrivateDirectories and canWriteFolder treat new, existing, missing and blocked paths.
 * ScopedEnv sets the variables for each case and puts back what was there.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/user_folders.h"
#include "support/environment.h"

namespace {

using namespace zr::platform;

int processId() {
#ifdef _WIN32
    return ::_getpid();
#else
    return static_cast<int>(::getpid());
#endif
}

// Sets an environment variable for one scope, and puts back what was there.
class ScopedEnv {
  public:
    // A null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        put(value);
    }
    // Restores the old value, or unsets the variable when none was there before.
    ~ScopedEnv() { put(old_ ? old_->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    void put(const char* value) const {
        if (value != nullptr) {
            zr::test::setEnv(name_, value);
        } else {
            zr::test::unsetEnv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

#ifndef _WIN32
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
        // Declared inside the loop, so both variables are restored after every case.
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(userDataHome(), c.expected) << (c.dataHome ? c.dataHome : "(unset)");
    }
}

#endif

TEST(UserFolders, MissingFoldersAreMadePrivateAndTheirWritabilityIsSeen) {
    // Named by process id so parallel runs do not share a folder, and removed first so a leftover
    // folder from an earlier run cannot make the creation look like it succeeded.
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("zr-user-folders-" + std::to_string(processId()));
    std::filesystem::remove_all(base);
    const std::string deep = (base / "a" / "b" / "zodaraziz").string();
    // Creates all three missing levels in one call.
    ASSERT_TRUE(createPrivateDirectories(deep));
    EXPECT_TRUE(createPrivateDirectories(deep));  // already there
    EXPECT_TRUE(std::filesystem::is_directory(deep));
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(deep.c_str(), &info), 0);
    // The new folder is private to the owner, mode 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
    EXPECT_TRUE(canWriteFolder(deep));
    EXPECT_FALSE(canWriteFolder((base / "missing").string()));
    EXPECT_FALSE(createPrivateDirectories(""));
    // A file in the way is not a folder.
    const std::string file = (base / "file").string();
    // Creates an empty file to stand in the way of the folder checks below.
    std::fclose(std::fopen(file.c_str(), "w"));
    // Both a folder below the file and the file's own path must fail.
    EXPECT_FALSE(createPrivateDirectories(file + "/below"));
    EXPECT_FALSE(createPrivateDirectories(file));
    std::filesystem::remove_all(base);
}

}  // namespace
