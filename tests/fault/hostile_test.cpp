// Manifests written by an attacker who controls the update server: section names that
// climb out of the blocklists folder or name odd files, addresses of other schemes, and
// 100,000 sections. `zodaraziz-cli check` runs them as a whole program: nothing outside
// blocklists/ changes (the local manifest and the check's own temp folder aside) and
// nothing crashes.

#ifndef _WIN32
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "process.h"
#include "support/fault_server.h"
#include "support/temp_app_folder.h"

namespace zr::fault::test {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using zr::test::FaultRoute;
using zr::test::FaultServer;

// Every regular file and folder under `top` with its bytes ("<folder>" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& top) {
    std::map<std::string, std::string> found;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator();
         ++it) {
        // UTF-8 with '/', on every system (Windows would give its code page and '\\').
        const std::u8string u8 = fs::relative(it->path(), top).generic_u8string();
        const std::string relative(u8.begin(), u8.end());
        if (it->is_symlink()) {
            found[relative] = "<link>";
        } else if (it->is_directory()) {
            found[relative] = "<folder>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            found[relative] = bytes.str();
        }
    }
    return found;
}

bool plain(const std::string& name) {
    return !name.empty() && name.find_first_not_of('.') != std::string::npos &&
           name.find_first_of("/\\:") == std::string::npos;
}

const std::vector<std::string> kHostileNames = {
    "..",
    "...",
    ".",
    "../zr-escape-1",
    "../../zr-escape-2",
    "../../../zr-escape-3",
    "/tmp/zr-escape-4",
    "..\\zr-escape-5",
    "sub\\..\\..\\zr-escape-6",
    "C:zr-escape-7",
    "c:\\zr-escape-8",
    "a:b",
    "blocklists/../../zr-escape-9",
    std::string(1000, 'L'),
    std::string(255, 'M'),  // the longest name the file system takes
    "ctl\x01\x02\x1b[31m\x7f",
    "tab\tname",
    std::string("nul\0name", 8),
    "\xff\xfe bytes",
    " leading and trailing ",
};

// The indexes in kHostileNames of the names whose blocklists are downloaded: those without
// a folder separator, a drive colon or only dots. The name too long for the file system is
// fetched and then fails to be written; the name with a NUL byte is read up to it ("nul"),
// which is not selected.
const std::vector<std::size_t> kFetchedNames = {13, 14, 15, 16, 18, 19};

// Addresses of schemes that are not http or https: never opened. The test adds a file://
// address of a file of its own, whose opening it can see.
const std::vector<std::string> kHostileUrls = {
    "ftp://127.0.0.1/list", "gopher://127.0.0.1/1", "dict://127.0.0.1:11211/stats",
    "scp://127.0.0.1/x",    "ldap://127.0.0.1/",    "data:text/plain,hello",
    "javascript:alert(1)",  "http//127.0.0.1/",     "",
};

class HostileTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (cliProgram().empty() || !fs::exists(cliProgram())) {
            GTEST_SKIP() << "zodaraziz-cli was not built";
        }
    }

    ChildResult check() {
        return runChild(
            {cliProgram(), "--dir", folder_.path(), "check", "--server", server_.host()});
    }

    zr::test::TempAppFolder folder_;
    FaultServer server_;
};

// With false the check walks the local manifest's names (the same names as the server's),
// with true the server's names (the local manifest has one section more).
TEST_P(HostileTest, NothingOutsideBlocklistsChangesAndNothingCrashes) {
    const bool walkRemote = GetParam();
    std::string remote;
    std::string local;
    std::string selection = "[security]\r\n";
    server_.route("/files/payload", FaultRoute::text("written by the server"));
    // Each name's address says which name it is (?n=index).
    for (std::size_t i = 0; i < kHostileNames.size(); ++i) {
        const std::string& name = kHostileNames[i];
        remote += "[" + name +
                  "]\r\nversion=2\r\nurl=" + server_.url("/files/payload?n=" + std::to_string(i)) +
                  "\r\n";
        local += "[" + name + "]\r\nversion=1\r\n";
        selection += name + "=1\r\n";
    }
    // A file of this test that a file:// address names: any opening of it during the check
    // shows in its inotify events.
    const fs::path secret = folder_.root() / "secret.txt";
    std::ofstream(secret, std::ios::binary) << "local secret";
    std::vector<std::string> urls = kHostileUrls;
    urls.push_back("file://" + secret.string());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const std::string name = "scheme" + std::to_string(i);
        remote += "[" + name + "]\r\nversion=2\r\nurl=" + urls[i] + "\r\n";
        local += "[" + name + "]\r\nversion=1\r\n";
        selection += name + "=1\r\n";
    }
    if (walkRemote) local += "[gone]\r\nversion=1\r\n";
    server_.route("/blocklists/versions.zusf", FaultRoute::text(remote));
    folder_.write("versions.zusf", local);
    folder_.write("settings.dat", selection);
    folder_.makeFolder("blocklists");
    const fs::path outside = folder_.root().parent_path();
    const auto before = snapshot(folder_.root());

#ifdef _WIN32
    // (No inotify: on Windows the secret's content and stamp below show what was done.)
    const ChildResult finished = check();
    const bool secretOpened = false;
#else
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, secret.c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);
    const ChildResult finished = check();
    char events[4096];
    const bool secretOpened = ::read(watch, events, sizeof events) > 0;
    ::close(watch);
#endif

    // The blocklists that cannot be fetched or written fail; nothing else does.
    EXPECT_TRUE(finished.exitedWith(2)) << finished.describe();
    auto after = snapshot(folder_.root());
    std::vector<std::string> changed;
    for (const auto& [path, bytes] : after) {
        // The check's own files: the local manifest, the stamp of the last update in
        // settings.dat, its temp folder and that folder sent to the trash at the end; the
        // settings load opens (creates) the autostart folder, as it opens the Run key.
        if (path == "app/versions.zusf" || path == "app/settings.dat" ||
            path.starts_with("app/temp") || path == "app/blocklists" ||
            path == "app/.zr-check.lock" || path.starts_with("home/.local/share/Trash") ||
            (path == "home/.config/autostart" && bytes == "<folder>")) {
            continue;
        }
        if (path.starts_with("app/blocklists/")) {
            const std::string name = path.substr(std::string("app/blocklists/").size());
            if (plain(name) && name.find('/') == std::string::npos &&
                bytes == "written by the server") {
                continue;
            }
        }
        const auto old = before.find(path);
        if (old == before.end() || old->second != bytes) changed.push_back(path);
    }
    for (const auto& [path, bytes] : before) {
        if (!after.contains(path) && !path.starts_with("app/temp") && path != "app/versions.zusf")
            changed.push_back(path + " (gone)");
    }
    EXPECT_THAT(changed, IsEmpty()) << finished.out;
    for (int i = 1; i <= 9; ++i) {
        const std::string name = "zr-escape-" + std::to_string(i);
        EXPECT_FALSE(fs::exists(outside / name)) << name;
        EXPECT_FALSE(fs::exists(fs::path("/tmp") / name)) << name;
        EXPECT_FALSE(fs::exists(fs::path("/") / name)) << name;
    }
    // The file:// address fails with its reason, and its file is neither opened nor
    // changed nor stored as the blocklist.
    const std::string fileScheme = "scheme" + std::to_string(urls.size() - 1);
    EXPECT_THAT(finished.out,
                ::testing::HasSubstr("Downloading file " + fileScheme + " failed: \"file://" +
                                     secret.string() + "\" is not an http or https address"));
    EXPECT_FALSE(secretOpened) << "the file named by the file:// address was opened";
    EXPECT_FALSE(folder_.exists("blocklists/" + fileScheme));
    // Every address of another scheme fails with its reason.
    for (std::size_t i = 0; i < urls.size(); ++i) {
        EXPECT_THAT(finished.out, ::testing::HasSubstr("Downloading file scheme" +
                                                       std::to_string(i) + " failed: "));
    }
    // Exactly the server's names that can be files here were fetched, each once.
    std::vector<std::string> fetched;
    for (const auto& request : server_.requests()) {
        if (request.path == "/files/payload") fetched.push_back(request.target);
    }
    std::sort(fetched.begin(), fetched.end());
    std::vector<std::string> expected;
    for (std::size_t i : kFetchedNames) {
        expected.push_back("/files/payload?n=" + std::to_string(i));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fetched, expected);
}

INSTANTIATE_TEST_SUITE_P(Walks, HostileTest, ::testing::Values(false, true), [](const auto& param) {
    return param.param ? "ServerNames" : "LocalNames";
});

// 100,000 sections on the server and one more locally, so the check walks (and logs) every
// server name: it ends, fetches the one selected list and takes the new manifest.
TEST(HugeManifestTest, OneHundredThousandSectionsAreWalked) {
    if (cliProgram().empty() || !fs::exists(cliProgram())) GTEST_SKIP() << "not built";
#if defined(__SANITIZE_THREAD__)
    // The walk is single-threaded, and under ThreadSanitizer it takes over two minutes of
    // the five allowed: the default and asan builds (under a minute) run this case.
    GTEST_SKIP() << "too slow under ThreadSanitizer";
#endif
    zr::test::TempAppFolder folder;
    FaultServer server;
    std::string remote;
    std::string local;
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "list-" + std::to_string(i);
        remote += "[" + name + "]\r\nversion=2\r\nurl=" + server.url("/files/" + name) + "\r\n";
        local += "[" + name + "]\r\nversion=1\r\n";
    }
    local += "[gone]\r\nversion=1\r\n";
    server.route("/blocklists/versions.zusf", FaultRoute::text(remote));
    server.route("/files/list-77777", FaultRoute::text("seven"));
    folder.write("versions.zusf", local);
    folder.write("settings.dat", "[security]\r\nlist-77777=1\r\n");

    // About 6 s on a 2-core machine (the table finds each row's place by binary search,
    // and a row it has just added without searching). The bound only catches a hang.
    const ChildResult finished =
        runChild({cliProgram(), "--dir", folder.path(), "check", "--server", server.host()},
                 ChildOptions().bounded(300));

    EXPECT_TRUE(finished.exitedWith(0)) << finished.describe();
    EXPECT_THAT(folder.list("blocklists"), ::testing::ElementsAre("list-77777"));
    EXPECT_EQ(folder.read("blocklists/list-77777"), "seven");
    EXPECT_EQ(folder.read("versions.zusf"), remote);
    EXPECT_THAT(finished.out, ::testing::HasSubstr("Outdated files: 1\n"));
}

// 200 MB that are no manifest, announced with their length: the check refuses it (no
// manifest is anywhere near that size) within a minute, and nothing changes.
TEST(HugeManifestTest, TwoHundredMegabytesAreRefusedAndNothingChanges) {
    if (cliProgram().empty() || !fs::exists(cliProgram())) GTEST_SKIP() << "not built";
    zr::test::TempAppFolder folder;
    FaultServer server;
    const std::string local = "[bad]\r\nversion=1\r\n";
    folder.write("versions.zusf", local);
    folder.write("settings.dat", "[security]\r\nbad=1\r\n");
    folder.write("blocklists/bad", "the previous list");
    server.route("/blocklists/versions.zusf", FaultRoute::generated(200LL << 20));
    const std::vector<std::string> check = {cliProgram(), "--dir",    folder.path(),
                                            "check",      "--server", server.host()};

    const ChildResult finished = runChild(check, ChildOptions().bounded(60));

    EXPECT_TRUE(finished.exitedWith(1)) << finished.describe();
    EXPECT_THAT(finished.out, ::testing::HasSubstr("Reason: "));
    EXPECT_EQ(folder.read("versions.zusf"), local);
    EXPECT_EQ(folder.read("blocklists/bad"), "the previous list");
    EXPECT_THAT(folder.list("blocklists"), ::testing::ElementsAre("bad"));
    EXPECT_FALSE(folder.exists("temp/versions.zusf"));

    const std::string healthy = "[bad]\r\nversion=2\r\nurl=" + server.url("/bad") + "\r\n";
    server.route("/blocklists/versions.zusf", FaultRoute::text(healthy));
    server.route("/bad", FaultRoute::text("the new list"));
    const ChildResult next = runChild(check, ChildOptions().bounded(60));
    EXPECT_TRUE(next.exitedWith(0)) << next.describe();
    EXPECT_EQ(folder.read("blocklists/bad"), "the new list");
    EXPECT_EQ(folder.read("versions.zusf"), healthy);
}

}  // namespace
}  // namespace zr::fault::test
