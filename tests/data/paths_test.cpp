/*
 * Checks the path rules of the data layer: joining a relative path onto a folder, deciding which
 * names are plain file names, placing the data files under the application folder, and choosing
 * that folder from the program folder, its writability and a per-user data root. Most tests run a
 * table of rows through one function and tag each failure with the input of its row.
 */
#include <gtest/gtest.h>

#include <string>

#include "data/paths.h"
#include "platform/error.h"

namespace {

using namespace zr::data;

// Either separator in the relative part becomes '/', a leading one is dropped when the folder
// already ends in '/', and a folder without a trailing '/' gets one; the last row shows that
// backslashes inside the folder are left alone.
TEST(Paths, JoinTurnsEitherSeparatorIntoSlashAndCountsADoubledOneOnce) {
    const struct {
        const char* folder;
        const char* relative;
        const char* joined;
    } cases[] = {
        {"/app/", "settings.dat", "/app/settings.dat"},
        {"/app/", "\\settings.dat", "/app/settings.dat"},
        {"/app/", "/settings.dat", "/app/settings.dat"},
        {"/app/", "\\temp\\versions.zusf", "/app/temp/versions.zusf"},
        {"/app/", "temp\\versions.zusf", "/app/temp/versions.zusf"},
        {"/app/", "blocklists/", "/app/blocklists/"},
        {"/app", "versions.zusf", "/app/versions.zusf"},
        {"/odd\\folder/", "\\x", "/odd\\folder/x"},  // the folder is taken as it is
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joinPath(c.folder, c.relative), c.joined) << c.relative;
    }
}

// The rejected names are the empty name, dot-only names such as ".", ".." and a run of 1000 dots,
// and names holding '/', '\\', ':' or a NUL byte; dots elsewhere, spaces and 1000 letters all
// pass. The NUL row uses the length-taking constructor, which keeps all three bytes.
TEST(Paths, PlainFileNames) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"list", true},    {"level1.p2p", true},
        {".hidden", true}, {"..x", true},
        {"a b", true},     {std::string(1000, 'n'), true},
        {"", false},       {".", false},
        {"..", false},     {std::string(1000, '.'), false},
        {"a/b", false},    {"../x", false},
        {"a\\b", false},   {"c:x", false},
        {"/", false},      {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
}

TEST(Paths, DataFilesLiveInTheApplicationFolder) {
    EXPECT_EQ(settingsPath("/app/"), "/app/settings.dat");
    EXPECT_EQ(manifestPath("/app/"), "/app/versions.zusf");
    EXPECT_EQ(downloadedManifestPath("/app/"), "/app/temp/versions.zusf");
    EXPECT_EQ(tempFolder("/app/"), "/app/temp");
    EXPECT_EQ(blocklistsFolder("/app/"), "/app/blocklists");
    EXPECT_EQ(blocklistPath("/app/", "Lev el.1"), "/app/blocklists/Lev el.1");
}

// Each of these names fails isPlainFileName, and blocklistPath throws for it instead of forming a
// path.
TEST(Paths, NoBlocklistPathIsFormedFromANameThatIsNotPlain) {
    for (const char* name : {"", "..", "../../etc/passwd", "a\\..\\b", "c:", "x/y"}) {
        EXPECT_THROW(blocklistPath("/app/", name), zr::Error) << name;
    }
}

// This test needs the binary to run from a writable build tree; the returned paths use '/' on
// every platform, which the split on the last '/' relies on.
TEST(Paths, ApplicationFolderIsTheExecutablesFolderWhenItIsWritable) {
#ifdef _WIN32
    const std::string self = "test_data.exe";
#else
    const std::string self = "test_data";
#endif
    const std::string exe = executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1), self);
    EXPECT_EQ(programFolder() + self, exe);
    const std::string folder = applicationFolder();  // the build tree can be written
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder + self, exe);
}

#ifdef _WIN32
// Beside the executable when it may write there (a portable copy), otherwise
// %LOCALAPPDATA%\Zu Rodidaziz Uzovavu; on Windows the test for writing alone decides.
TEST(Paths, ApplicationFolderRule) {
    const struct {
        const char* program;
        bool writable;
        const char* folder;
    } cases[] = {
        {"C:/Users/u/Portable/", true, "C:/Users/u/Portable/"},
        {"C:/Program Files/Zu Rodidaziz Uzovavu/", false,
         "C:/Users/u/AppData/Local/Zu Rodidaziz Uzovavu/"},
        {"D:/Tools/", true, "D:/Tools/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseApplicationFolder(c.program, c.writable, "C:/Users/u/AppData/Local"),
                  c.folder)
            << c.program << " writable " << c.writable;
    }
}
#else
// Program folders under /usr, /bin and /sbin go to the user data root even when writable; the
// /usrx row shows that a mere prefix of characters does not count.
TEST(Paths, ApplicationFolderRule) {
    const struct {
        const char* program;
        bool writable;
        const char* folder;
    } cases[] = {
        {"/home/u/portable/", true, "/home/u/portable/"},
        {"/home/u/.local/zr/bin/", true, "/home/u/.local/zr/bin/"},
        {"/home/u/portable/", false, "/home/u/.local/share/zodaraziz/"},
        {"/usr/bin/", false, "/home/u/.local/share/zodaraziz/"},
        // The administrator may write there, but the package manager owns those folders.
        {"/usr/bin/", true, "/home/u/.local/share/zodaraziz/"},
        {"/usr/local/bin/", true, "/home/u/.local/share/zodaraziz/"},
        {"/bin/", true, "/home/u/.local/share/zodaraziz/"},
        {"/sbin/", true, "/home/u/.local/share/zodaraziz/"},
        {"/usrx/bin/", true, "/usrx/bin/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chooseApplicationFolder(c.program, c.writable, "/home/u/.local/share"), c.folder)
            << c.program << " writable " << c.writable;
    }
}
#endif

}  // namespace
