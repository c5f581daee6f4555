// One update check at a time per application folder: the tray program and the command line
// from cron share the folder, and a check of the one must not run over a check of the
// other. The other check is played by a lock of the test's own on the folder's lock file
// (an open file description of its own, which excludes the program's as another process's
// would).

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>

#include "app/main_form.h"
#include "update_fixture.h"

namespace zr::update::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;
using zr::test::FaultRoute;
using Outcome = TForm4::CheckOutcome;

const char* const kBusyLine = "Another update check is running for this folder.";

// The lock another check would hold, taken and given back through the system alone.
#ifdef _WIN32
class OtherCheck {
  public:
    explicit OtherCheck(const std::string& lockFile)
        : file_(::CreateFileW(std::filesystem::path(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OtherCheck() {
        if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    }
    bool take() {
        OVERLAPPED at{};
        return ::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                            &at) != 0;
    }
    void release() {
        OVERLAPPED at{};
        ::UnlockFileEx(file_, 0, 1, 0, &at);
    }

  private:
    HANDLE file_;
};
#else
class OtherCheck {
  public:
    explicit OtherCheck(const std::string& lockFile)
        : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
    ~OtherCheck() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool take() { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }
    void release() { ::flock(fd_, LOCK_UN); }

  private:
    int fd_;
};
#endif

class FolderLockTest : public UpdateTest {
  protected:
    FolderLockTest() : other(folder.file(".zr-check.lock").string()) {
        serve({{"list", 2, "the new list"}});
        writeLocalManifest({{"list", 1}});
        select({"list"});
        folder.write("blocklists/list", "the old list");
    }

    OtherCheck other;
};

TEST_F(FolderLockTest, ACheckDoesNotStartWhileAnotherHoldsTheFolder) {
    ASSERT_TRUE(other.take());
    // The other check's downloaded manifest, half written.
    folder.write("temp/versions.zusf", "[list]\r\nvers");

    prepareAndWait();

    EXPECT_THAT(log(), ElementsAre("Update log:", kBusyLine));
    EXPECT_EQ(form().lastOutcome, Outcome::ManifestFailed);
    EXPECT_EQ(manifestRequests(), 0u);
    EXPECT_EQ(folder.read("temp/versions.zusf"), "[list]\r\nvers");
    EXPECT_EQ(folder.read("blocklists/list"), "the old list");
    EXPECT_EQ(folder.read("versions.zusf"), "[list]\r\nversion=1\r\n");
    // As after a failed manifest fetch: the window's button is back, the main window's
    // stays off until a check completes.
    EXPECT_TRUE(form().Button1.enabled());
    EXPECT_FALSE(app::MainForm->BitBtn1.enabled());

    // Once the other check has ended, a check runs as always.
    other.release();
    prepareAndWait();
    EXPECT_EQ(form().lastOutcome, Outcome::Completed);
    EXPECT_EQ(folder.read("blocklists/list"), "the new list");
}

TEST_F(FolderLockTest, TheFolderIsHeldFromTheStartToTheEndOfACheck) {
    FaultRoute stalled = FaultRoute::text(manifest({{"list", 2}}, server.url("/files/")));
    stalled.stallBeforeHeaders = true;
    server.route("/blocklists/versions.zusf", stalled);

    harness.app.dispatch([this] { form().FormShow(); });
    ASSERT_TRUE(server.waitForRequests("/blocklists/versions.zusf", 1, std::chrono::seconds(60)));
    EXPECT_FALSE(other.take());

    // Starts while this program's own fetch runs fetch nothing and do not stumble over the
    // program's own lock (the automatic tick starts twice).
    harness.app.dispatch([this] { form().Button1Click(); });
    harness.app.dispatch([this] { form().FormShow(); });
    server.release();
    waitForCheck();

    EXPECT_EQ(form().lastOutcome, Outcome::Completed);
    EXPECT_THAT(log(), Not(Contains(kBusyLine)));
    EXPECT_EQ(manifestRequests(), 1u);
    EXPECT_TRUE(other.take());
}

TEST_F(FolderLockTest, AFailedFetchLetsTheFolderGo) {
    server.route("/blocklists/versions.zusf", FaultRoute::page(500));
    prepareAndWait();
    EXPECT_EQ(form().lastOutcome, Outcome::ManifestFailed);
    EXPECT_TRUE(other.take());
}

// The window of an ended check is closed, by hand or by its countdown, while another
// process checks the folder: that check's downloaded manifest stays where it is.
TEST_F(FolderLockTest, ClosingTheWindowLeavesTheTempFolderOfAnotherCheckAlone) {
    prepareAndWait();
    ASSERT_EQ(form().lastOutcome, Outcome::Completed);
    ASSERT_TRUE(other.take());
    folder.write("temp/versions.zusf", "[list]\r\nvers");

    harness.app.dispatch([this] { form().Button2Click(); });
    backend().settle();
    EXPECT_EQ(folder.read("temp/versions.zusf"), "[list]\r\nvers");

    harness.app.dispatch([this] { form().FormShow(); });  // refused: the folder is busy
    harness.app.dispatch([this] {
        form().CloseCountdown = 1;
        form().Timer2Timer();
    });
    backend().settle();
    EXPECT_EQ(folder.read("temp/versions.zusf"), "[list]\r\nvers");
    EXPECT_THAT(shell.calls, Not(Contains(::testing::StartsWith("trash "))));

    // Once the folder is free, closing empties the temp folder as always.
    other.release();
    harness.app.dispatch([this] { form().Button2Click(); });
    backend().settle();
    EXPECT_FALSE(folder.exists("temp/versions.zusf"));
}

TEST_F(FolderLockTest, TheStartUpCheckComesAgainWhenTheFolderWasBusy) {
    ASSERT_TRUE(other.take());
    harness.app.dispatch([] { app::MainForm->Timer1Timer(); });
    backend().settle();
    EXPECT_THAT(log(), Contains(kBusyLine));
    EXPECT_EQ(manifestRequests(), 0u);
    EXPECT_TRUE(app::MainForm->Timer1.enabled());

    // The other check ends; the start-up check follows a minute later, and only once.
    other.release();
    backend().advance(60'000);
    waitForCheck();
    EXPECT_EQ(form().lastOutcome, Outcome::Completed);
    EXPECT_EQ(manifestRequests(), 1u);
    EXPECT_FALSE(app::MainForm->Timer1.enabled());
}

}  // namespace
}  // namespace zr::update::test
