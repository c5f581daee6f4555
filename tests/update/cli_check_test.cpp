// `zodaraziz-cli check` as a whole program: against nginx end to end, and against the
// fault-injecting server for its exit statuses.

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fault_server.h"
#include "support/nginx.h"
#include "support/temp_app_folder.h"

extern char** environ;

namespace zr::update::test {
namespace {

#ifdef ZR_CLI_PROGRAM
constexpr const char* kProgram = ZR_CLI_PROGRAM;
#else
constexpr const char* kProgram = "";
#endif

using ::testing::HasSubstr;
using zr::test::FaultRoute;
using zr::test::FaultServer;
namespace fs = std::filesystem;

const std::string kSeparator(62, '-');

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CliCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kProgram)) GTEST_SKIP() << "zodaraziz-cli was not built";
    }

    // Runs the program (bounded by timeout(1), so a hang fails instead of blocking) with
    // stdout and stderr into files, which are not terminals.
    CliRun run(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"timeout", "120", kProgram, "--dir", folder.path()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const fs::path out = folder.root() / "stdout";
        const fs::path err = folder.root() / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        const int rc = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        CliRun result;
        if (rc != 0) return result;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = readFile(out);
        result.err = readFile(err);
        return result;
    }

    zr::test::TempAppFolder folder;
};

class CliNginxTest : public CliCheckTest {
  protected:
    void SetUp() override {
        CliCheckTest::SetUp();
        if (IsSkipped()) return;
        if (!zr::test::Nginx::available()) GTEST_SKIP() << zr::test::Nginx::unavailableText();
        www_ = folder.root() / "www";
        fs::create_directories(www_ / "blocklists");
        fs::create_directories(www_ / "lists");
        nginx_ = std::make_unique<zr::test::Nginx>(www_);
    }

    void publish(const std::string& manifest) {
        std::ofstream(www_ / "blocklists/versions.zusf", std::ios::binary) << manifest;
    }
    void publishList(const std::string& name, const std::string& body) {
        std::ofstream(www_ / "lists" / name, std::ios::binary) << body;
    }

    fs::path www_;
    std::unique_ptr<zr::test::Nginx> nginx_;
};

TEST_F(CliNginxTest, ACheckFetchesTwoOutdatedBlocklistsAndTheNextOneFetchesNothing) {
    const std::string big = FaultServer::pattern(0, 3 << 20);
    publishList("alpha", big);
    publishList("beta", "small list\n");
    const std::string manifest =
        "[alpha]\r\nversion=201203231\r\nurl=" + nginx_->url("/lists/alpha") +
        "\r\n[beta]\r\nversion=201203232\r\nurl=" + nginx_->url("/lists/beta") +
        "\r\n[gamma]\r\nversion=3\r\nurl=" + nginx_->url("/lists/gamma") + "\r\n";
    publish(manifest);
    folder.write("versions.zusf",
                 "[alpha]\r\nversion=201203230\r\n[beta]\r\nversion=1\r\n"
                 "[gamma]\r\nversion=1\r\n");
    folder.write("blocklists/alpha", "old alpha");
    folder.write("blocklists/gamma", "old gamma");
    folder.write("settings.dat", "[security]\r\nalpha=1\r\nbeta=1\r\ngamma=0\r\n");

    const CliRun first = run({"check", "--server", nginx_->host()});
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(first.out, "Update log:\nDownloaded update token...\nOutdated files: 2\n" +
                             kSeparator +
                             "\nDownloading file alpha\nDownloading started...\n"
                             "3072 KB downloaded!\n" +
                             kSeparator +
                             "\nDownloading file beta\nDownloading started...\n"
                             "11 bytes downloaded!\n\nUpdate sucessfully performed!\n");
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(folder.read("blocklists/alpha"), big);
    EXPECT_EQ(folder.read("blocklists/beta"), "small list\n");
    EXPECT_EQ(folder.read("blocklists/gamma"), "old gamma");
    EXPECT_EQ(folder.read("versions.zusf"), manifest);
    EXPECT_FALSE(folder.exists("temp"));  // what the Close button does
    EXPECT_THAT(folder.read("settings.dat"), HasSubstr("last update="));

    struct stat before {};
    ASSERT_EQ(::stat(folder.file("blocklists/alpha").c_str(), &before), 0);
    const CliRun second = run({"check", "--server", nginx_->host()});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.out,
              "Update log:\nDownloaded update token...\nOutdated files: 0\n"
              "No updates available. Please check again in the future.\n");
    struct stat after {};
    ASSERT_EQ(::stat(folder.file("blocklists/alpha").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

TEST_F(CliNginxTest, TheFirstCheckPrintsTheBalloonOnStderr) {
    publish("[alpha]\r\nversion=1\r\nurl=" + nginx_->url("/lists/alpha") + "\r\n");
    const CliRun result = run({"check", "--server=" + nginx_->host()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "Zu Rodidaziz Uzovavu: Support for a new blocklist has been added!\n"
              "You may need to adjust settings in the Zu Rodidaziz Uzovavu and in the Zuwall!\n");
    EXPECT_TRUE(folder.exists("versions.zusf"));
}

TEST_F(CliCheckTest, AManifestThatCannotBeFetchedExitsWithOne) {
    folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
    const CliRun result = run({"check", "--server", "127.0.0.1:1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("An error has occured: could connect to web server!\n"));
    EXPECT_EQ(folder.read("versions.zusf"), "[alpha]\r\nversion=1\r\n");
}

TEST_F(CliCheckTest, ABlocklistThatCannotBeFetchedExitsWithTwo) {
    FaultServer server;
    server.route("/blocklists/versions.zusf",
                 FaultRoute::text("[alpha]\r\nversion=2\r\nurl=" + server.url("/alpha") + "\r\n"));
    server.route("/alpha", FaultRoute::page(404));
    folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
    folder.write("settings.dat", "[security]\r\nalpha=1\r\n");
    const CliRun result = run({"check", "--server", server.host()});
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.out, HasSubstr("Downloading file alpha failed: the server answered 404"));
    EXPECT_THAT(result.out, HasSubstr("Update finished with errors: 1 of 1 files could not be "
                                      "downloaded.\n"));
    // There is no file of alpha: the local manifest records no build for it.
    EXPECT_EQ(folder.read("versions.zusf"), "[alpha]\r\nurl=" + server.url("/alpha") + "\r\n");
}

TEST_F(CliCheckTest, AServerOptionThatIsNoHostIsRefused) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--server"},
          std::vector<std::string>{"check", "--server", "http://127.0.0.1/"},
          std::vector<std::string>{"check", "--server", "a b"},
          std::vector<std::string>{"check", "extra"}}) {
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr("Try 'zodaraziz-cli --help'."));
    }
}

}  // namespace
}  // namespace zr::update::test
