// The desktop shell of the command line: the freedesktop Trash written directly, and the
// opener started without a shell.

#ifdef _WIN32
#include <gtest/gtest.h>

// On Windows this suite is a single skipped test, so the run still lists it.
TEST(PosixShellTest, OnlyOnLinux) {
    GTEST_SKIP() << "Linux only: xdg-open and the freedesktop Trash; the Windows shell is tested "
                    "in test_windows";
}
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/shell.h"
#include "support/temp_app_folder.h"

namespace zr::update::test {
namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
namespace fs = std::filesystem;

// Gives an empty string for a path that cannot be opened, so a missing file fails its comparison
// instead of throwing.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
}

class TrashTest : public ::testing::Test {
  protected:
    // The shell is expected to write its Trash under the test folder's data home.
    fs::path trash() const { return folder.dataHome() / "Trash"; }
    zr::test::TempAppFolder folder;
    platform::Shell& shell = platform::posixShell();
};

TEST_F(TrashTest, AFolderGoesToTheTrashWithItsInfoFile) {
    folder.write("temp/versions.zusf", "[a]\r\n");
    folder.write("temp/sub/x", "x");
    const std::string path = folder.path() + "temp";

    // The folder moves with its nested content; the info file is written beside it.
    ASSERT_TRUE(shell.moveToTrash(path));

    EXPECT_FALSE(folder.exists("temp"));
    EXPECT_EQ(readFile(trash() / "files/temp/versions.zusf"), "[a]\r\n");
    EXPECT_EQ(readFile(trash() / "files/temp/sub/x"), "x");
    // The info file follows the freedesktop Trash format: an absolute Path and a DeletionDate in
    // local time as YYYY-MM-DDThh:mm:ss.
    const std::string info = readFile(trash() / "info/temp.trashinfo");
    EXPECT_THAT(info, MatchesRegex("\\[Trash Info\\]\nPath=/[^\n]*/app/temp\n"
                                   "DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
                                   "[0-9]{2}\n"));
}

// Two folders both named temp: the second takes "temp.2" in both files and info, and the info Path
// percent-encodes the space as %20 and "%" as %25.
TEST_F(TrashTest, ANameAlreadyInTheTrashGetsANumberAndOddCharactersAreEncoded) {
    folder.write("a b%c/temp/one", "1");
    folder.write("other/temp/two", "2");
    ASSERT_TRUE(shell.moveToTrash(folder.path() + "a b%c/temp"));
    // The trailing slash still gives the name "temp".
    ASSERT_TRUE(shell.moveToTrash(folder.path() + "other/temp/"));
    EXPECT_EQ(readFile(trash() / "files/temp/one"), "1");
    EXPECT_EQ(readFile(trash() / "files/temp.2/two"), "2");
    EXPECT_THAT(readFile(trash() / "info/temp.trashinfo"),
                ::testing::HasSubstr("/app/a%20b%25c/temp\n"));
    EXPECT_THAT(readFile(trash() / "info/temp.2.trashinfo"),
                ::testing::HasSubstr("/app/other/temp\n"));
}

// A path that does not exist yields false and no info file, and the info folder may not even
// exist.
TEST_F(TrashTest, SomethingMissingIsNotTrashedAndLeavesNoInfo) {
    EXPECT_FALSE(shell.moveToTrash(folder.path() + "temp"));
    EXPECT_TRUE(!fs::exists(trash() / "info") || fs::is_empty(trash() / "info"));
}

// A path longer than the system's limit for one path: every step goes one name at a time.
TEST_F(TrashTest, APathOfAnyLengthIsTrashed) {
    // 25 levels of 200 characters plus their slashes come to 5025 characters, above Linux's
    // PATH_MAX of 4096, so the setup also builds each level relative to the open handle of the
    // level above.
    const std::string part(200, 'd');
    int fd = ::open(folder.folder().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::vector<int> levels = {fd};
    std::string path = folder.path();
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(::mkdirat(levels.back(), part.c_str(), 0700), 0);
        levels.push_back(::openat(levels.back(), part.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_GE(levels.back(), 0);
        path += part + "/";
    }
    ASSERT_EQ(::mkdirat(levels.back(), "temp", 0700), 0);
    path += "temp";
    ASSERT_GT(path.size(), 5000u);

    EXPECT_TRUE(shell.moveToTrash(path));
    struct stat info {};
    // Looked up from the deepest handle, since the full path is too long for one call.
    EXPECT_NE(::fstatat(levels.back(), "temp", &info, 0), 0);
    EXPECT_TRUE(fs::is_directory(trash() / "files/temp"));
    EXPECT_THAT(readFile(trash() / "info/temp.trashinfo"), ::testing::HasSubstr(part + "/temp\n"));

    // The deep chain is removed here, one name at a time.
    for (std::size_t i = levels.size() - 1; i > 0; --i) {
        ::close(levels[i]);
        ::unlinkat(levels[i - 1], part.c_str(), AT_REMOVEDIR);
    }
    ::close(levels[0]);
}

// Another file system than the Trash's: the folder is copied whole, then deleted.
TEST_F(TrashTest, AFolderOnAnotherFileSystemIsCopiedThenRemoved) {
    // Skips unless /dev/shm exists, is writable and lies on another device (st_dev) than the data
    // home, where a rename cannot move the folder.
    struct stat shm {};
    struct stat home {};
    fs::create_directories(folder.dataHome());
    if (::stat("/dev/shm", &shm) != 0 || ::stat(folder.dataHome().c_str(), &home) != 0 ||
        shm.st_dev == home.st_dev || ::access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    }
    // mkdtemp replaces the XXXXXX, so parallel runs get folders of their own.
    char pattern[] = "/dev/shm/zr-trash-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path other = pattern;
    fs::create_directories(other / "temp/sub");
    std::ofstream(other / "temp/sub/file") << "content";
    // A relative link, which the move must copy as a link with the same target instead of
    // following it.
    fs::create_symlink("sub/file", other / "temp/link");

    EXPECT_TRUE(shell.moveToTrash((other / "temp").string()));
    EXPECT_FALSE(fs::exists(other / "temp"));
    EXPECT_EQ(readFile(trash() / "files/temp/sub/file"), "content");
    EXPECT_EQ(fs::read_symlink(trash() / "files/temp/link"), "sub/file");
    fs::remove_all(other);
}

// Puts a bin folder of its own first on PATH, holding a script named xdg-open, and restores PATH
// when the test ends.
class OpenerTest : public ::testing::Test {
  protected:
    OpenerTest() {
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        bin_ = folder.root() / "bin";
        fs::create_directories(bin_);
        record_ = folder.root() / "opened";
        // A stand-in for the desktop's opener: records its arguments, one per line.
        std::ofstream(bin_ / "xdg-open") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; "
                                            "done > "
                                         << record_.string() << ".part && mv " << record_.string()
                                         << ".part " << record_.string() << "\n";
        // owner_all includes the execute bit, without which the script could not be run.
        fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", (bin_.string() + ":" + savedPath_).c_str(), 1);
    }
    ~OpenerTest() override { ::setenv("PATH", savedPath_.c_str(), 1); }

    // Waits (with a deadline) for the opener to have run.
    std::string opened() {
        // Returns whatever is there at the deadline, an empty string if the opener never ran;
        // removing the record makes the next call wait for the next run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::string text = readFile(record_);
        fs::remove(record_);
        return text;
    }

    zr::test::TempAppFolder folder;
    fs::path bin_;
    fs::path record_;
    std::string savedPath_;
};

TEST_F(OpenerTest, AnAddressReachesTheOpenerAsOneArgumentUntouchedByAShell) {
    // Ampersands, $( ), quotes and backticks would all be acted on by a shell.
    const std::string url = "https://example.org/donate?a=1&b=$(touch x);c='d' `id`";
    ASSERT_TRUE(platform::posixShell().openUrl(url));
    // The script prints one argument per line, so a single line proves the address arrived as one
    // argument.
    EXPECT_EQ(opened(), url + "\n");
    ASSERT_TRUE(platform::posixShell().exploreFolder("/some folder/with space"));
    EXPECT_EQ(opened(), "/some folder/with space\n");
    // $(touch x) run by a shell would have made this file.
    EXPECT_FALSE(fs::exists(folder.root() / "x"));
}

TEST_F(OpenerTest, AnAddressThatLooksLikeAnOptionIsRefused) {
    // An address beginning with dashes would be read as an option by the opener; an empty one is
    // refused as well.
    EXPECT_FALSE(platform::posixShell().openUrl("--help"));
    EXPECT_FALSE(platform::posixShell().openUrl(""));
}

TEST(Opener, AMissingOpenerIsReported) {
    const char* path = std::getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    ::setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(platform::posixShell().openUrl("https://example.org/"));
    ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace zr::update::test
#endif
