// A read-only application folder and a full disk, met by an ordinary user: the check runs
// as `nobody` (root would pass every permission bit). The full disk is a small tmpfs, or,
// where nothing can be mounted, a file-size limit (SIGXFSZ ignored) that makes writes fail
// the same way. Whatever fails, it is said in the design's texts and nothing is lost.

#ifdef _WIN32
#include <gtest/gtest.h>

TEST(LinuxOnly, UnprivilegedTest) {
    GTEST_SKIP() << "Linux only: an unprivileged user (setpriv), read-only mounts and a full disk "
                    "by a file-size limit";
}
#else
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "process.h"
#include "support/fault_server.h"

namespace zr::fault::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using zr::test::FaultRoute;
using zr::test::FaultServer;

// Both lists are at version 1 here, while serve() offers version 2 of each, so a check finds both
// outdated.
const std::string kOldManifest = "[bad]\r\nversion=1\r\n[good]\r\nversion=1\r\n";
const std::string kSettings = "[general]\r\ncloseToTray=1\r\n[security]\r\nbad=1\r\ngood=1\r\n";
const std::string kOldBad = "the previous bad list\n";
const std::string kOldGood = "the previous good list\n";

// Never fails: a missing file reads as an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry under `top` with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& top) {
    // An ordered map, so two snapshots compare equal only if the same relative paths exist with
    // the same bytes, folders marked "<folder>".
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        found[fs::relative(entry.path(), top).string()] =
            entry.is_directory() ? std::string("<folder>") : readFile(entry.path());
    }
    return found;
}

// A world-readable scratch folder (the test's own temporary folders are private to root)
// with an application folder owned by nobody, optionally on a tmpfs of `diskBytes`.
class UnprivilegedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skips before anything is created, so TearDown sees an empty base_ and returns at once.
        if (cliProgram().empty() || !fs::exists(cliProgram())) GTEST_SKIP() << "not built";
        if (::geteuid() != 0) {
            GTEST_SKIP() << "these cases switch to the user nobody, which needs root; as an "
                            "ordinary user they are what the update tests already run";
        }
        const passwd* nobody = ::getpwnam("nobody");
        const group* nogroup = ::getgrnam("nogroup");
        if (nobody == nullptr || nogroup == nullptr || !fs::exists("/usr/bin/setpriv")) {
            GTEST_SKIP() << "no user nobody, group nogroup or setpriv(1) on this machine";
        }
        uid_ = nobody->pw_uid;
        gid_ = nogroup->gr_gid;
        // mkdtemp makes the folder 0700; it is opened to 0755 so that nobody can reach the
        // application folder below it.
        char pattern[] = "/tmp/zr-fault-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base_ = pattern;
        ::chmod(base_.c_str(), 0755);
        fs::create_directories(base_ / "home");
        fs::create_directories(base_ / "scratch");
        // HOME for the child is owned by nobody, so the program can write there whatever the test
        // does to the application folder.
        own(base_ / "home");
    }

    void TearDown() override {
        if (base_.empty()) return;
        // A lazy unmount, done first so the removal below walks only the mount point and not the
        // tmpfs.
        if (mounted_) ::umount2(disk().c_str(), MNT_DETACH);
        std::error_code ignored;
        // Undoes readOnly on everything before removal; errors go to `ignored` so a half-built
        // tree does not fail the teardown.
        for (auto it = fs::recursive_directory_iterator(base_, ignored);
             it != fs::recursive_directory_iterator(); it.increment(ignored)) {
            ::chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
        }
        fs::remove_all(base_, ignored);
    }

    fs::path disk() const { return base_ / "disk"; }
    fs::path app() const { return disk() / "app"; }
    // Ends in "/" to match the paths the program prints, e.g.
    // "/tmp/zr-fault-abc123/disk/app/settings.dat".
    std::string appText() const { return app().string() + "/"; }

    void own(const fs::path& path) const {
        // An ASSERT here returns only from this helper; the test goes on after a failed chown.
        ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0) << path;
    }

    // The application folder with its old files, on a tmpfs of `bytes` when > 0 (false
    // when nothing can be mounted here).
    bool makeApp(std::size_t bytes = 0) {
        // The disk folder exists before the mount because it is the mount point.
        fs::create_directories(disk());
        if (bytes > 0) {
            const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
            // For 256 * 1024 the options read "size=262144,mode=0755", a tmpfs of 256 KiB that
            // nobody can enter.
            if (::mount("tmpfs", disk().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
                0) {
                return false;
            }
            mounted_ = true;
        }
        fs::create_directories(app() / "blocklists");
        writeFile(app() / "settings.dat", kSettings);
        writeFile(app() / "versions.zusf", kOldManifest);
        writeFile(app() / "blocklists" / "bad", kOldBad);
        writeFile(app() / "blocklists" / "good", kOldGood);
        // The files are made by root and handed to nobody, so only the permission bits set by
        // readOnly can stop the program's writes.
        for (const auto& entry : fs::recursive_directory_iterator(app())) own(entry.path());
        own(app());
        return true;
    }

    // The served manifest raises both lists to version 2 with addresses on this server; only the
    // body of bad changes from test to test.
    void serve(const FaultRoute& bad) {
        server_.route("/blocklists/versions.zusf",
                      FaultRoute::text(
                          "[bad]\r\nversion=2\r\nurl=" + server_.url("/files/bad") +
                          "\r\n[good]\r\nversion=2\r\nurl=" + server_.url("/files/good") + "\r\n"));
        server_.route("/files/bad", bad);
        server_.route("/files/good", FaultRoute::text("the new good list"));
    }

    // `zodaraziz-cli check` as nobody, with `limitKb` > 0 as its file-size limit.
    ChildResult checkAsNobody(long limitKb = 0) {
        // setpriv drops to nobody and nogroup and clears supplementary groups before running the
        // rest of argv.
        std::vector<std::string> argv = {"setpriv", "--reuid=nobody", "--regid=nogroup",
                                         "--clear-groups", "--"};
        if (limitKb > 0) {
            // With a limit, sh ignores SIGXFSZ before running the program, so a write past the
            // limit fails with EFBIG instead of killing it; the trailing "sh" is $0, so the words
            // after it become "$@".
            argv.insert(
                argv.end(),
                {"/bin/sh", "-c",
                 "trap '' XFSZ; ulimit -f " + std::to_string(limitKb) + " && exec \"$@\"", "sh"});
        }
        argv.insert(argv.end(),
                    {cliProgram(), "--dir", appText(), "check", "--server", server_.host()});
        // A fixed environment, so nothing from the root test run reaches the program.
        return runChild(
            argv, ChildOptions().withEnvironment(
                      {"PATH=/usr/bin:/bin", "HOME=" + (base_ / "home").string(), "LANG=C.UTF-8"}));
    }

    void readOnly(const fs::path& path) const {
        ::chmod(path.c_str(), fs::is_directory(path) ? 0555 : 0444);
    }

    FaultServer server_;
    fs::path base_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool mounted_ = false;
};

// Everything under the application folder is read-only, so even settings.dat and the temp folder
// for the manifest cannot be written, and the expected exit code is 4.
TEST_F(UnprivilegedTest, AReadOnlyApplicationFolderIsReportedAndNothingChanges) {
    ASSERT_TRUE(makeApp());
    serve(FaultRoute::text("the new bad list"));
    for (const auto& entry : fs::recursive_directory_iterator(app())) readOnly(entry.path());
    readOnly(app());
    // Taken after the chmod calls; permissions are not part of a snapshot, only names and bytes.
    const auto before = snapshot(app());

    const ChildResult finished = checkAsNobody();

    EXPECT_FALSE(finished.signalled()) << finished.describe();
    EXPECT_TRUE(finished.exitedWith(4)) << finished.describe();
    EXPECT_THAT(finished.err, HasSubstr("Unable to write to " + appText() + "settings.dat"))
        << finished.out << finished.err;
    EXPECT_THAT(finished.out, HasSubstr("An error has occured: could connect to web server!"))
        << finished.out << finished.err;
    EXPECT_THAT(finished.out,
                HasSubstr("Reason: cannot create " + appText() + "temp/versions.zusf"))
        << finished.out;
    EXPECT_EQ(snapshot(app()), before);
}

// Only blocklists is read-only: the manifest still downloads into temp, while both lists fail and
// the exit code is 2.
TEST_F(UnprivilegedTest, AReadOnlyBlocklistsFolderKeepsTheOldListsAndTheOldManifest) {
    ASSERT_TRUE(makeApp());
    serve(FaultRoute::text("the new bad list"));
    readOnly(app() / "blocklists");

    const ChildResult finished = checkAsNobody();

    EXPECT_FALSE(finished.signalled()) << finished.describe();
    EXPECT_TRUE(finished.exitedWith(2)) << finished.describe();
    EXPECT_THAT(finished.out, HasSubstr("Downloading file bad failed: cannot write " + appText() +
                                        "blocklists/bad: Permission denied"));
    EXPECT_THAT(finished.out, HasSubstr("Update finished with errors: 2 of 2 files could not be "
                                        "downloaded."));
    EXPECT_EQ(readFile(app() / "blocklists" / "bad"), kOldBad);
    EXPECT_EQ(readFile(app() / "blocklists" / "good"), kOldGood);
    EXPECT_EQ(readFile(app() / "versions.zusf"), kOldManifest);
    // Only the start is compared: the check may add to settings.dat, but the original bytes must
    // stay.
    EXPECT_EQ(readFile(app() / "settings.dat").substr(0, kSettings.size()), kSettings);
}

// The disk fills up in the middle of a blocklist.
TEST_F(UnprivilegedTest, AFullDiskMidDownloadKeepsThePreviousFile) {
    // A 256 KiB tmpfs where mounting works; otherwise an ordinary folder limited by the file size
    // in checkAsNobody.
    const bool tmpfs = makeApp(256 * 1024);
    if (!tmpfs) {
        ASSERT_TRUE(makeApp());
    }
    // A 1 MiB body for bad, four times the tmpfs, so the write fails partway through.
    serve(FaultRoute::generated(1024 * 1024));

    // The limit is used only without the tmpfs, and the expected error text switches to match.
    const ChildResult finished = checkAsNobody(tmpfs ? 0 : 128);

    EXPECT_FALSE(finished.signalled()) << finished.describe();
    EXPECT_TRUE(finished.exitedWith(2)) << finished.describe();
    EXPECT_THAT(finished.out, HasSubstr("Downloading file bad failed: cannot write " + appText() +
                                        "blocklists/bad: " +
                                        (tmpfs ? "No space left on device" : "File too large")))
        << finished.out;
    EXPECT_EQ(readFile(app() / "blocklists" / "bad"), kOldBad);
    EXPECT_EQ(readFile(app() / "blocklists" / "good"), "the new good list");
    // The new local manifest, but for bad, whose old file stays.
    EXPECT_EQ(
        readFile(app() / "versions.zusf"),
        "[bad]\r\nversion=1\r\n[good]\r\nversion=2\r\nurl=" + server_.url("/files/good") + "\r\n");
    // Sorted names must be exactly bad and good: no partial or temporary file is left in
    // blocklists.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(app() / "blocklists")) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bad", "good"}));
}

// The disk is full before the check starts: the stamp of the last update cannot be written
// and neither can the downloaded manifest; settings.dat and everything else stay whole.
TEST_F(UnprivilegedTest, ADiskFullBeforeTheCheckLosesNothing) {
    // A 128 KiB tmpfs; this case needs a truly full disk, so there is no file-size fallback.
    if (!makeApp(128 * 1024)) GTEST_SKIP() << "no tmpfs can be mounted here: " << strerror(errno);
    serve(FaultRoute::text("the new bad list"));
    {
        // Writes 4096-byte blocks until one fails, leaving no free space; filler sits beside app,
        // so it is outside both snapshots.
        std::ofstream filler(disk() / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    const auto before = snapshot(app());

    const ChildResult finished = checkAsNobody();

    EXPECT_FALSE(finished.signalled()) << finished.describe();
    EXPECT_TRUE(finished.exitedWith(4)) << finished.describe();
    EXPECT_THAT(finished.err, HasSubstr("Unable to write to " + appText() + "settings.dat"))
        << finished.out << finished.err;
    EXPECT_THAT(finished.out, HasSubstr("An error has occured: could connect to web server!"))
        << finished.out << finished.err;
    auto after = snapshot(app());
    // temp and the empty lock file may appear during a check and are set aside before comparing.
    after.erase("temp");
    after.erase(".zr-check.lock");  // the folder's check lock, empty
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace zr::fault::test
#endif
