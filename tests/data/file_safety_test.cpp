// Two programs on one application folder, and the superuser on a user's folder: writes of
// settings files that do not undo each other, partial files that no clean-up can take and
// no blocklist can be taken for, replaced files that keep their owner; and the defaults of
// settings-file reads, read as stored values are.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/inifile.h"
#include "data/paths.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/partial_file.h"
#include "support/temp_app_folder.h"

namespace {

namespace platform = zr::platform;
using zr::data::IniFile;

class FileSafetyTest : public ::testing::Test {
  protected:
    std::string path(const std::string& relative) const { return app_.file(relative).string(); }

    zr::test::TempAppFolder app_;
};

struct DefaultCase {
    const char* given;
    const char* read;
};

TEST_F(FileSafetyTest, ADefaultLosesOnePairOfSurroundingQuotesAsAStoredValueDoes) {
    const DefaultCase cases[] = {
        {"\"quoted value\"", "quoted value"},
        {"'single'", "single"},
        {"\"\"", ""},
        {"''", ""},
        {"\"\"twice\"\"", "\"twice\""},  // one pair only
        {"\"abc", "\"abc"},              // unbalanced
        {"abc\"", "abc\""},
        {"'abc\"", "'abc\""},  // mixed
        {"\"", "\""},
        {"  \"padded\"  ", "  \"padded\"  "},  // the quotes do not surround it
        {"\"  inner  \"", "  inner  "},
        {"plain", "plain"},
        {"", ""},
    };
    app_.write("settings.dat", "[security]\r\nstored=\"x\"\r\n");
    const IniFile file(path("settings.dat"));
    const IniFile missing(path("missing.dat"));
    for (const DefaultCase& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(file.readString("security", "missing", c.given), c.read);
        EXPECT_EQ(file.readString("missing", "missing", c.given), c.read);
        EXPECT_EQ(missing.readString("security", "stored", c.given), c.read);
    }
    // A stored value is read the same way, whatever the default.
    EXPECT_EQ(file.readString("security", "stored", "\"d\""), "x");
}

// Both processes write keys of their own into one settings file at the same time, each
// write a read, a change and a rename of the whole file: not one key may be lost, whether
// the file is there at first or the first writes race to create it.
class TwoWritersTest : public FileSafetyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoWritersTest, WritesOfTwoProcessesToOneSettingsFileDoNotUndoEachOther) {
    constexpr int kWrites = 100;
    const bool existing = GetParam();
    const std::string settings = path("settings.dat");
    if (existing) app_.write("settings.dat", "[general]\r\ncloseToTray=1\r\n");
#ifdef _WIN32
    // The second writer is a thread here: the Windows lock is a kernel object that
    // excludes threads as it excludes processes.
    std::atomic<bool> go{false};
    std::atomic<int> childStatus{0};
    std::thread child([&] {
        while (!go.load()) std::this_thread::yield();
        try {
            IniFile file(settings);
            for (int i = 0; i < kWrites; ++i) {
                file.writeBool("security", "child" + std::to_string(i), true);
            }
        } catch (...) {
            childStatus = 4;
        }
    });
    IniFile file(settings);
    go = true;
    for (int i = 0; i < kWrites; ++i) {
        file.writeBool("security", "parent" + std::to_string(i), true);
    }
    child.join();
    ASSERT_EQ(childStatus.load(), 0);
#else
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(gate[1]);
        char go = 0;
        int status = ::read(gate[0], &go, 1) == 1 ? 0 : 3;
        try {
            IniFile file(settings);
            for (int i = 0; i < kWrites && status == 0; ++i) {
                file.writeBool("security", "child" + std::to_string(i), true);
            }
        } catch (...) {
            status = 4;
        }
        ::_exit(status);
    }
    ::close(gate[0]);
    IniFile file(settings);
    ASSERT_EQ(::write(gate[1], "g", 1), 1);
    ::close(gate[1]);
    for (int i = 0; i < kWrites; ++i) {
        file.writeBool("security", "parent" + std::to_string(i), true);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
#endif

    int lost = 0;
    for (int i = 0; i < kWrites; ++i) {
        lost += file.readBool("security", "parent" + std::to_string(i), false) ? 0 : 1;
        lost += file.readBool("security", "child" + std::to_string(i), false) ? 0 : 1;
    }
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(file.readBool("general", "closeToTray", false), existing);
    EXPECT_EQ(file.keys("security").size(), 2u * kWrites);
}

INSTANTIATE_TEST_SUITE_P(FileAtFirst, TwoWritersTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "There" : "Missing");
                         });

// A clean-up runs all the time beside downloads (another process's check does so at its
// start): it must never take a partial file that is being written or put in place.
TEST_F(FileSafetyTest, APartialFileIsNeverTakenByACleanUpWhileItIsInUse) {
    constexpr int kFiles = 300;
    app_.makeFolder("blocklists");
    const std::string folder = path("blocklists");
    std::atomic<bool> stop{false};
    std::atomic<int> removed{0};
    std::thread cleaner([&] {
        while (!stop.load()) removed += platform::removeAbandonedPartialFiles(folder);
    });
    int failures = 0;
    for (int i = 0; i < kFiles; ++i) {
        platform::PartialFile file;
        const std::string content = "list number " + std::to_string(i);
        const int opened = file.open(folder + "/list");
        const int written = opened == 0 ? file.write(content.data(), content.size()) : opened;
        const int committed = written == 0 ? file.commit() : written;
        if (committed != 0 || app_.read("blocklists/list") != content) ++failures;
    }
    stop = true;
    cleaner.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(removed.load(), 0);
}

TEST_F(FileSafetyTest, PartialFilesBearANameNoBlocklistCanHave) {
    app_.makeFolder("blocklists");
    // Blocklists whose names look like partial files of every kind but cannot be one.
    std::vector<std::string> blocklists = {".zr-part-x", ".zr-part-123-0-456", ".zr-partial"};
#ifdef _WIN32
    // Windows names cannot hold the ':' of the partial files' names elsewhere, so a
    // blocklist may bear their very prefix; a partial file is told by the attributes it
    // carries until its rename (hidden and system), or by the end of the process whose
    // number its name bears. (A blocklist named after an ended process's partial file is
    // taken for a leftover there: it is fetched again by the next check.)
    blocklists.push_back(std::string(platform::PartialFile::kPrefix) +
                         std::to_string(::GetCurrentProcessId()) + "-0-456");
#endif
    for (const std::string& name : blocklists) app_.write("blocklists/" + name, "a list");

    platform::PartialFile file;
    ASSERT_EQ(file.open(path("blocklists/new")), 0);
    const std::string temporary = file.temporaryPath();
    const std::string name = temporary.substr(temporary.find_last_of('/') + 1);
#ifndef _WIN32
    EXPECT_FALSE(zr::data::isPlainFileName(name)) << name;
#endif
    EXPECT_EQ(name.front(), '.') << "hidden";
    // The leftover of a killed download: the same kind of name, held by nobody.
    app_.write("blocklists/" + name + "-left", "half a list");
#ifdef _WIN32
    ASSERT_TRUE(::SetFileAttributesW(app_.file("blocklists/" + name + "-left").c_str(),
                                     FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
#endif

    EXPECT_EQ(platform::removeAbandonedPartialFiles(path("blocklists")), 1);
    for (const std::string& kept : blocklists) {
        EXPECT_TRUE(app_.exists("blocklists/" + kept)) << kept;
    }
    EXPECT_TRUE(app_.exists("blocklists/" + name)) << "in use";
    EXPECT_FALSE(app_.exists("blocklists/" + name + "-left"));
}

#ifndef _WIN32
// Root running the command line on a user's folder: the files it replaces stay the user's.
// (Windows has no superuser who gives files away; its access rights are kept by the
// replacement itself, see the Windows tests.)
class SuperuserOnAUsersFolderTest : public FileSafetyTest {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser";
    }
    static constexpr uid_t kUser = 65534;
    static constexpr gid_t kGroup = 65533;

    void giveAway(const std::string& relative, mode_t mode) const {
        ASSERT_EQ(::chown(path(relative).c_str(), kUser, kGroup), 0);
        ASSERT_EQ(::chmod(path(relative).c_str(), mode), 0);
    }
    void expectOwnedByTheUser(const std::string& relative, mode_t mode) const {
        struct stat st {};
        ASSERT_EQ(::stat(path(relative).c_str(), &st), 0) << relative;
        EXPECT_EQ(st.st_uid, kUser) << relative;
        EXPECT_EQ(st.st_gid, kGroup) << relative;
        EXPECT_EQ(st.st_mode & 07777, mode) << relative;
    }
};

TEST_F(SuperuserOnAUsersFolderTest, AReplacedFileKeepsItsOwnerGroupAndMode) {
    app_.write("settings.dat", "[general]\r\ncloseToTray=1\r\n");
    giveAway("settings.dat", 0640);
    IniFile(path("settings.dat")).writeBool("general", "closeToTray", false);
    EXPECT_EQ(app_.read("settings.dat"), "[general]\r\ncloseToTray=0\r\n");
    expectOwnedByTheUser("settings.dat", 0640);

    app_.write("blocklists/list", "the old list");
    giveAway("blocklists/list", 0604);
    platform::PartialFile list;
    ASSERT_EQ(list.open(path("blocklists/list")), 0);
    ASSERT_EQ(list.write("new", 3), 0);
    ASSERT_EQ(list.commit(), 0);
    EXPECT_EQ(app_.read("blocklists/list"), "new");
    expectOwnedByTheUser("blocklists/list", 0604);
}

TEST_F(SuperuserOnAUsersFolderTest, WhatItCreatesInTheUsersFolderIsTheUsers) {
    app_.makeFolder("user");
    giveAway("user", 0755);
    const mode_t mask = ::umask(022);
    IniFile(path("user/settings.dat")).writeBool("general", "closeToTray", false);
    EXPECT_TRUE(platform::createDirectory(path("user/blocklists")));
    platform::FileLock check;
    EXPECT_EQ(check.lock(path("user/.zr-check.lock"), false), platform::LockResult::locked);
    ::umask(mask);
    expectOwnedByTheUser("user/settings.dat", 0644);
    expectOwnedByTheUser("user/blocklists", 0755);
    expectOwnedByTheUser("user/.zr-check.lock", 0644);
}
#else
TEST(SuperuserOnAUsersFolderTest, AReplacedFileKeepsItsOwnerGroupAndMode) {
    GTEST_SKIP() << "Linux only: the superuser giving files to a user's uid and gid";
}
#endif

}  // namespace
