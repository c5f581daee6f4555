// The Windows forms of the platform services, on the real registry (Wine's, in the build's
// own prefix), the real shell and real files.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "data/inifile.h"
#include "platform/autostart.h"
#include "platform/files.h"
#include "platform/partial_file.h"
#include "platform/shell.h"
#include "support/temp_app_folder.h"

namespace {

namespace platform = zr::platform;

// The Run value as the registry holds it; none when there is no such value.
std::optional<std::wstring> runValue(DWORD* type = nullptr) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, platform::kRunKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t data[2048] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD kind = 0;
    const LONG status = ::RegQueryValueExW(key, platform::kRunValueName, nullptr, &kind,
                                           reinterpret_cast<BYTE*>(data), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    if (type != nullptr) *type = kind;
    return std::wstring(data);
}

class RunValueTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::registryAutostart().remove(); }
};

TEST_F(RunValueTest, IsWrittenAsTheQuotedPathReadAndRemoved) {
    platform::Autostart& entry = platform::systemAutostart();
    ASSERT_EQ(&entry, &platform::registryAutostart());
    entry.remove();
    EXPECT_FALSE(entry.exists());
    ASSERT_TRUE(entry.open());
    ASSERT_TRUE(entry.write("C:/Program Files/Zu Rodidaziz Uzovavu/zodaraziz.exe"));
    EXPECT_TRUE(entry.exists());
    DWORD type = 0;
    EXPECT_EQ(runValue(&type), L"\"C:\\Program Files\\Zu Rodidaziz Uzovavu\\zodaraziz.exe\"");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // Written again with another path: one value, the new path.
    ASSERT_TRUE(entry.write("D:\\Tools\\zodaraziz.exe"));
    EXPECT_EQ(runValue(), L"\"D:\\Tools\\zodaraziz.exe\"");
    entry.remove();
    EXPECT_FALSE(entry.exists());
    EXPECT_EQ(runValue(), std::nullopt);
    entry.remove();  // a missing value is no error
}

TEST_F(RunValueTest, AValueOfAnyTypeCountsAsThere) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, platform::kRunKey, 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    ASSERT_EQ(::RegSetValueExW(key, platform::kRunValueName, 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&one), sizeof one),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    EXPECT_TRUE(platform::systemAutostart().exists());
}

TEST_F(RunValueTest, KeepsAPathOutsideTheCodePage) {
    ASSERT_TRUE(
        platform::systemAutostart().write("C:/Programme/\xC3\x9C"
                                          "ber \xE2\x82\xAC/zodaraziz.exe"));
    EXPECT_EQ(runValue(), L"\"C:\\Programme\\\u00DCber \u20AC\\zodaraziz.exe\"");
}

// The temp folder goes to the recycle bin whatever the length of its path: a path longer
// than the shell's classic limit is given in its short form, never cut to another folder.
TEST(Recycle, AFolderWithALongPathGoesWholeAndNothingBesideIt) {
    zr::test::TempAppFolder app;
    std::string deep = "temp";
    while (app.path().size() + deep.size() < 300) deep += "/a-rather-long-folder-name";
    app.write(deep + "/versions.zusf", "[a]\r\nversion=1\r\n");
    app.write("temp-sibling/keep", "kept");
    const std::string folder = app.path() + deep;
    ASSERT_GT(folder.size(), static_cast<std::size_t>(MAX_PATH));
    ASSERT_TRUE(platform::directoryExists(folder));

    const bool recycled = platform::systemShell().moveToTrash(folder);
    if (recycled) {
        EXPECT_FALSE(platform::directoryExists(folder));
    } else {
        // Refused as a whole when no form of the path fits: then nothing was touched.
        EXPECT_TRUE(platform::fileExists(folder + "/versions.zusf"));
    }
    EXPECT_TRUE(app.exists("temp-sibling/keep"));
    EXPECT_TRUE(platform::directoryExists(app.path() + "temp"));
    EXPECT_TRUE(recycled) << "the short form of the path should fit";
}

TEST(Recycle, AShortPathGoesToTheRecycleBin) {
    zr::test::TempAppFolder app;
    app.write("temp/versions.zusf", "x");
    EXPECT_TRUE(platform::systemShell().moveToTrash(app.path() + "temp"));
    EXPECT_FALSE(app.exists("temp"));
    EXPECT_FALSE(platform::systemShell().moveToTrash(app.path() + "missing"));
}

// Settings written with Windows line ends (Notepad's) read as any other, and a write keeps
// them.
TEST(SettingsFile, WindowsLineEndsReadAndAreKeptByAWrite) {
    zr::test::TempAppFolder app;
    app.write("settings.dat",
              "[general]\r\ncloseToTray=0\r\nnotifications=1\r\n\r\n[security]\r\nads=1\r\n");
    zr::data::IniFile file(app.path() + "settings.dat");
    EXPECT_FALSE(file.readBool("general", "closeToTray", true));
    EXPECT_TRUE(file.readBool("security", "ads", false));
    file.writeBool("security", "malware", true);
    const std::string written = app.read("settings.dat");
    EXPECT_EQ(written.find("\r\n[security]\r\nads=1\r\n"), written.find("\r\n[security]"));
    EXPECT_NE(written.find("malware=1\r\n"), std::string::npos) << written;
    for (std::size_t at = written.find('\n'); at != std::string::npos;
         at = written.find('\n', at + 1)) {
        ASSERT_GT(at, 0u);
        EXPECT_EQ(written[at - 1], '\r') << "a bare line feed at " << at;
    }
}

// The firewall reading a blocklist while a download replaces it: the reader sees the old
// file or the new one, whole; the replacement succeeds (the system lets the name go to
// the new file) or fails cleanly with the old file in place, never a torn file.
TEST(Replace, AFileHeldOpenForReadingIsReplacedWholeOrNotAtAll) {
    zr::test::TempAppFolder app;
    const std::string oldList(200000, 'o');
    const std::string newList(300000, 'n');
    app.write("blocklists/list", oldList);
    const std::wstring path = app.file("blocklists/list").wstring();
    for (DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_DELETE}}) {
        app.write("blocklists/list", oldList);
        HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        char first[4] = {};
        DWORD got = 0;
        ASSERT_TRUE(::ReadFile(reader, first, 4, &got, nullptr));

        platform::PartialFile file;
        ASSERT_EQ(file.open(app.path() + "blocklists/list"), 0);
        ASSERT_EQ(file.write(newList.data(), newList.size()), 0);
        const int committed = file.commit();

        // The reader goes on with the file it opened, whole.
        std::string rest(oldList.size(), '\0');
        ASSERT_TRUE(
            ::ReadFile(reader, rest.data(), static_cast<DWORD>(rest.size()), &got, nullptr));
        EXPECT_EQ(std::string(first, 4) + rest.substr(0, got), oldList) << "share " << share;
        ::CloseHandle(reader);

        const std::string now = app.read("blocklists/list");
        if (committed == 0) {
            EXPECT_EQ(now, newList) << "share " << share;
        } else {
            EXPECT_EQ(now, oldList) << "share " << share;
        }
        // No partial file is left either way.
        EXPECT_EQ(app.list("blocklists"), std::vector<std::string>{"list"}) << "share " << share;
    }
}

// Replacements while readers open and close the file all the time: every read gets one
// whole version, and the replacements that reported success are the ones that arrived.
TEST(Replace, ReadersNeverSeeATornFileWhileItIsReplacedOverAndOver) {
    zr::test::TempAppFolder app;
    app.write("list", std::string(100000, 'a'));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            std::string bytes;
            if (platform::readWholeFile(app.path() + "list", bytes).status !=
                platform::ReadStatus::ok) {
                continue;
            }
            if (bytes.size() != 100000 || bytes.find_first_not_of(bytes[0]) != std::string::npos) {
                ++torn;
            }
        }
    });
    int replaced = 0;
    for (int i = 0; i < 12; ++i) {
        const std::string content(100000, static_cast<char>('b' + i % 20));
        if (platform::writeFileAtomic(app.path() + "list", content) == 0) {
            ++replaced;
            EXPECT_EQ(app.read("list"), content);
        }
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(replaced, 0);
    EXPECT_EQ(app.list(), std::vector<std::string>{"list"});
}

}  // namespace
