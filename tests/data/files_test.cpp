// The file services the data layer stands on.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/files.h"
#include "support/temp_app_folder.h"

namespace {

namespace platform = zr::platform;

// Fixture for the file tests: each test gets its own TempAppFolder, and path() turns a name
// relative to that folder into the full path string that the platform functions take.
class FilesTest : public ::testing::Test {
  protected:
    std::string path(const std::string& relative) const { return app_.file(relative).string(); }
    // gtest builds a new fixture for every test, so each test starts with its own folder and never
    // sees files left by another test.
    zr::test::TempAppFolder app_;
};

// The results fix the boolean contract. fileExists is true only for a regular file, not for a
// folder. createDirectory succeeds when the folder is already there, but fails when a file holds
// the name or the parent is missing, so it makes no parents. deleteFile fails for a missing file
// and for a folder.
TEST_F(FilesTest, ExistenceFoldersAndDeletion) {
    app_.write("file", "x");
    app_.makeFolder("folder");
    EXPECT_TRUE(platform::fileExists(path("file")));
    EXPECT_FALSE(platform::fileExists(path("folder")));
    EXPECT_FALSE(platform::fileExists(path("missing")));
    EXPECT_TRUE(platform::directoryExists(path("folder")));
    EXPECT_FALSE(platform::directoryExists(path("file")));

    EXPECT_TRUE(platform::createDirectory(path("new")));
    EXPECT_TRUE(platform::createDirectory(path("new")));  // already there
    EXPECT_FALSE(platform::createDirectory(path("file")));
    EXPECT_FALSE(platform::createDirectory(path("missing/new")));

    app_.write("new/inside", "x");
    // The order matters here. The folder must refuse removal while "inside" exists and accept it
    // once deleteFile has emptied it. Deleting "inside" a second time returns false.
    EXPECT_FALSE(platform::removeEmptyDirectory(path("new")));
    EXPECT_TRUE(platform::deleteFile(path("new/inside")));
    EXPECT_FALSE(platform::deleteFile(path("new/inside")));
    EXPECT_TRUE(platform::removeEmptyDirectory(path("new")));
    EXPECT_FALSE(platform::deleteFile(path("folder")));
}

// Three links point out of blocklists: one to a folder, one to a file, and one nested two levels
// down under sub. removeAllInside must delete the links themselves, never what they reach, and the
// test checks this by the content of outside/keep.
TEST_F(FilesTest, RemoveAllInsideEmptiesTheFolderAndNeverFollowsLinksOut) {
    app_.write("outside/keep", "precious");
    app_.write("blocklists/a", "1");
    app_.write("blocklists/.hidden", "2");
    app_.write("blocklists/sub/deeper/b", "3");
#ifdef _WIN32
    // Windows gives links to users only in developer mode; without, the links are left out
    // and the rest still holds.
    std::error_code linkError;
    std::filesystem::create_directory_symlink(app_.file("outside"),
                                              app_.file("blocklists/link-to-folder"), linkError);
    // If the system refuses the first link, the other links are not attempted. The test then runs
    // with regular files only and records why as a test property.
    if (linkError) {
        RecordProperty("links", "refused by the system: " + linkError.message());
    } else {
        std::filesystem::create_symlink(app_.file("outside/keep"),
                                        app_.file("blocklists/link-to-file"));
        std::filesystem::create_directory_symlink(app_.file("outside"),
                                                  app_.file("blocklists/sub/link"));
    }
#else
    // These are ASSERTs so that a failed link setup stops the test, rather than letting the
    // removal pass on a tree that has no links.
    ASSERT_EQ(::symlink(path("outside").c_str(), path("blocklists/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink(path("outside/keep").c_str(), path("blocklists/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink(path("outside").c_str(), path("blocklists/sub/link").c_str()), 0);
#endif

    // After the call the folder itself still exists and lists no entries, the dot-named file
    // included. A missing folder gives false.
    EXPECT_TRUE(platform::removeAllInside(path("blocklists")));
    EXPECT_TRUE(platform::directoryExists(path("blocklists")));
    EXPECT_EQ(app_.list("blocklists"), std::vector<std::string>{});
    EXPECT_EQ(app_.read("outside/keep"), "precious");
    EXPECT_FALSE(platform::removeAllInside(path("missing")));
}

TEST_F(FilesTest, CopyReplacesTheTargetWholeOrNotAtAll) {
    // 3 << 20 is 3,145,728 bytes. The value i * 7, cut to a char, makes the bytes vary and
    // includes zero bytes (i = 0 gives 0), so a copy cut short or one that stops at a NUL would
    // not match.
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    app_.write("temp/versions.zusf", big);
    app_.write("versions.zusf", "old");
    platform::copyFileAtomic(path("temp/versions.zusf"), path("versions.zusf"));
    EXPECT_EQ(app_.read("versions.zusf"), big);

    app_.write("versions.zusf", "old");
    // A missing source and a folder given as the source both throw zr::Error, and the target still
    // reads "old".
    EXPECT_THROW(platform::copyFileAtomic(path("temp/missing"), path("versions.zusf")), zr::Error);
    EXPECT_THROW(platform::copyFileAtomic(path("temp"), path("versions.zusf")), zr::Error);
    EXPECT_EQ(app_.read("versions.zusf"), "old");
    try {
        platform::copyFileAtomic(path("temp/versions.zusf"), path("nowhere/versions.zusf"));
        FAIL() << "no error";
    } catch (const zr::Error& e) {
        const std::string message = e.what();
        // When the target folder is missing, the message must name both the source and the target
        // path.
        EXPECT_NE(message.find(path("temp/versions.zusf")), std::string::npos) << message;
        EXPECT_NE(message.find(path("nowhere/versions.zusf")), std::string::npos) << message;
    }
    // Only the entries the test made are left in both folders, so the failed copies left no
    // partial or extra file behind.
    EXPECT_EQ(app_.list(), (std::vector<std::string>{"temp", "versions.zusf"}));
    EXPECT_EQ(app_.list("temp"), std::vector<std::string>{"versions.zusf"});
}

TEST_F(FilesTest, ReadWholeFileTellsMissingFromUnreadable) {
    std::string bytes;
    // A missing file and a path under a missing folder both give missing, not failed, so callers
    // can tell "not there" from "there but unreadable".
    EXPECT_EQ(platform::readWholeFile(path("missing"), bytes).status,
              platform::ReadStatus::missing);
    EXPECT_EQ(platform::readWholeFile(path("missing/x"), bytes).status,
              platform::ReadStatus::missing);
    app_.makeFolder("folder");
    EXPECT_EQ(platform::readWholeFile(path("folder"), bytes).status, platform::ReadStatus::failed);
#ifdef _WIN32
    // No named pipes among files on Windows; a device is the other kind of non-file there.
    EXPECT_EQ(platform::readWholeFile("NUL", bytes).status, platform::ReadStatus::failed);
#else
    // The test expects readWholeFile to return failed for a FIFO. An open for reading with no
    // writer would wait, so the test also shows the function does not block on a pipe.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    EXPECT_EQ(platform::readWholeFile(path("pipe"), bytes).status, platform::ReadStatus::failed);
#endif
    // The three bytes include a NUL, and all three must come back. The stamp in the result equals
    // what statFile reports for the same file, so a read can be compared with a later stat.
    app_.write("file", std::string("a\0b", 3));
    platform::FileRead read = platform::readWholeFile(path("file"), bytes);
    EXPECT_EQ(read.status, platform::ReadStatus::ok);
    EXPECT_EQ(bytes, std::string("a\0b", 3));
    EXPECT_EQ(read.stamp, platform::statFile(path("file")).stamp);
}

}  // namespace
