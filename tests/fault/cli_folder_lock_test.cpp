// `zodaraziz-cli check` from cron while another check (the tray program's) works on the
// folder: it says so on stderr and ends with status 3, or with --wait waits for the other
// check to end and then runs. The other check is the test's own lock on the folder's lock
// file.

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "process.h"
#include "support/fault_server.h"
#include "support/temp_app_folder.h"

namespace zr::fault::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using zr::test::FaultRoute;
using zr::test::FaultServer;

// The exact busy line, which must appear on stderr alone, followed by a newline, and never in a
// run with --wait.
const char* const kBusyLine = "Another update check is running for this folder.";

#ifndef _WIN32
// Whether /proc/locks shows a process waiting for a lock on this inode.
bool someoneWaitsFor(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string suffix = ":" + std::to_string(inode) + " ";
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos && line.find(suffix) != std::string::npos) {
            return true;
        }
    }
    return false;
}

#endif

// SetUp gives the folder an older local manifest than the server's and takes an exclusive lock on
// .zr-check.lock that is held until TearDown closes it.
class CliFolderLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (cliProgram().empty() || !std::filesystem::exists(cliProgram())) {
            GTEST_SKIP() << "zodaraziz-cli was not built";
        }
        server_.route(
            "/blocklists/versions.zusf",
            FaultRoute::text("[list]\r\nversion=2\r\nurl=" + server_.url("/files/list") + "\r\n"));
        server_.route("/files/list", FaultRoute::text("the new list"));
        folder_.write("versions.zusf", "[list]\r\nversion=1\r\n");
        folder_.write("settings.dat", "[security]\r\nlist=1\r\n");
        folder_.write("blocklists/list", "the old list");
        const std::string lockFile = folder_.file(".zr-check.lock").string();
#ifdef _WIN32
        // The share flags let the child open the same file, and LOCKFILE_FAIL_IMMEDIATELY makes
        // the assertion fail instead of blocking if the byte is already locked.
        lock_ = ::CreateFileW(std::filesystem::path(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(lock_, INVALID_HANDLE_VALUE);
        OVERLAPPED at{};
        ASSERT_TRUE(
            ::LockFileEx(lock_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
#else
        // O_CLOEXEC keeps the child from inheriting this descriptor; an flock belongs to the open
        // file description, so an inherited copy would share the test's lock.
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd_, 0);
        // LOCK_NB makes taking the lock fail rather than wait if it is already held.
        ASSERT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
#endif
    }
    void TearDown() override {
#ifdef _WIN32
        if (lock_ != INVALID_HANDLE_VALUE) ::CloseHandle(lock_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }

    // --wait goes last, after the subcommand's other options.
    std::vector<std::string> check(bool wait) const {
        std::vector<std::string> argv = {cliProgram(), "--dir",    folder_.path(),
                                         "check",      "--server", server_.host()};
        if (wait) argv.push_back("--wait");
        return argv;
    }

    zr::test::TempAppFolder folder_;
    FaultServer server_;
#ifdef _WIN32
    HANDLE lock_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

TEST_F(CliFolderLockTest, ACheckWhileAnotherRunsSaysSoAndEndsWithStatus3) {
    const ChildResult finished =
        runChild(check(false), ChildOptions().inFolder(folder_.root().string()));
    EXPECT_TRUE(finished.exitedWith(3)) << finished.describe();
    EXPECT_EQ(finished.err, std::string(kBusyLine) + "\n");
    EXPECT_THAT(finished.out, Not(HasSubstr(kBusyLine)));
    // No requests and the unchanged list show that the check quit before fetching the manifest.
    EXPECT_EQ(server_.requests().size(), 0u);
    EXPECT_EQ(folder_.read("blocklists/list"), "the old list");
    EXPECT_FALSE(folder_.exists("temp/versions.zusf"));
}

TEST_F(CliFolderLockTest, WithWaitItRunsOnceTheOtherCheckHasEnded) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: the test sees the waiting check in /proc/locks";
#else
    struct stat lockFile {};
    // The inode identifies the locked file in /proc/locks.
    ASSERT_EQ(::fstat(fd_, &lockFile), 0);
    Child child(check(true), ChildOptions().inFolder(folder_.root().string()));
    // A bound for a loaded machine; the wait normally begins within milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 10 ms until the child shows up as waiting or the deadline passes; the assertion
    // that follows reports a timeout.
    while (!someoneWaitsFor(lockFile.st_ino) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(someoneWaitsFor(lockFile.st_ino));
    // While it waits, the child has not contacted the server, so the wait comes before any
    // download.
    EXPECT_EQ(server_.requests().size(), 0u);

    ::flock(fd_, LOCK_UN);
    // Once the lock is released, the child's blocked lock succeeds, and the whole check runs and
    // brings the new list.
    const ChildResult finished = child.wait();
    EXPECT_TRUE(finished.exitedWith(0)) << finished.describe();
    EXPECT_EQ(folder_.read("blocklists/list"), "the new list");
    EXPECT_THAT(finished.err, Not(HasSubstr(kBusyLine)));
#endif
}

}  // namespace
}  // namespace zr::fault::test
