// `zodaraziz-cli check` as a whole program: against nginx end to end, and against the
// fault-injecting server for its exit statuses.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/files.h"
#include "support/child_process.h"
#include "support/fault_server.h"
#include "support/minisign_tool.h"
#include "support/nginx.h"
#include "support/temp_app_folder.h"
#include "support/test_authority.h"

namespace zr::update::test {
namespace {

#ifdef ZR_CLI_PROGRAM
// The path of the built program comes from the build definition.
constexpr const char* kProgram = ZR_CLI_PROGRAM;
#else
constexpr const char* kProgram = "";
#endif

using ::testing::HasSubstr;
using zr::test::FaultRoute;
using zr::test::FaultServer;
namespace fs = std::filesystem;

const std::string kSeparator(62, '-');

// status starts at -1, the value before any exit code is stored.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class CliCheckTest : public ::testing::Test {
  protected:
    // Every test here runs the real program and is skipped when its file is absent.
    void SetUp() override {
        if (!fs::exists(kProgram)) GTEST_SKIP() << "zodaraziz-cli was not built";
    }

    // Runs the program on the test's folder with stdout and stderr into files, which are
    // not terminals, or both on one pseudo-terminal.
    CliRun run(const std::vector<std::string>& args, bool terminal = false) {
        // Each run works on the test's own folder, given with --dir before the command's
        // arguments.
        std::vector<std::string> argv = {kProgram, "--dir", folder.path()};
        argv.insert(argv.end(), args.begin(), args.end());
        const zr::test::ChildResult result =
            zr::test::runChild(argv, zr::test::ChildOptions().onTerminal(terminal));
        // A child ended by a signal fails the test instead of yielding an exit code.
        EXPECT_FALSE(result.signalled()) << result.describe();
        return CliRun{result.exitCode(), result.out, result.err};
    }

    // Each test gets a fresh folder.
    zr::test::TempAppFolder folder;
};

class CliNginxTest : public CliCheckTest {
  protected:
    void SetUp() override {
        CliCheckTest::SetUp();
        // The base SetUp may already have skipped; without this return nginx would still be
        // started.
        if (IsSkipped()) return;
        if (!zr::test::Nginx::available()) GTEST_SKIP() << zr::test::Nginx::unavailableText();
        // The served tree lives inside the test folder: blocklists holds the manifest, lists the
        // blocklist bodies.
        www_ = folder.root() / "www";
        fs::create_directories(www_ / "blocklists");
        fs::create_directories(www_ / "lists");
        nginx_ = std::make_unique<zr::test::Nginx>(www_);
    }

    // Written in binary so the CR LF endings reach the server unchanged.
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
    // 3 << 20 is 3145728 bytes, logged as "3072 KB downloaded!" (3145728 / 1024).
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
    // gamma is outdated but not selected, so its old file must survive.
    folder.write("settings.dat", "[security]\r\nalpha=1\r\nbeta=1\r\ngamma=0\r\n");

    const CliRun first = run({"check", "--server", nginx_->host()});
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    // The command prints the same lines as the window's log, each ended by a line feed.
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

    // The file that needed no download is not replaced (nor touched at all).
    const platform::FileRead before = platform::statFile(folder.file("blocklists/alpha").string());
    ASSERT_EQ(before.status, platform::ReadStatus::ok);
    const CliRun second = run({"check", "--server", nginx_->host()});
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(second.out,
              "Update log:\nDownloaded update token...\nOutdated files: 0\n"
              "No updates available. Please check again in the future.\n");
    EXPECT_EQ(platform::statFile(folder.file("blocklists/alpha").string()).stamp, before.stamp);
}

// --public-key: the manifest must come signed by that key; status then says so.
TEST_F(CliNginxTest, APublicKeyMakesTheCheckVerifyTheManifestAndStatusTellsIt) {
    if (!zr::test::MinisignTool::available()) {
        GTEST_SKIP() << zr::test::MinisignTool::unavailableText();
    }
    // Two key pairs in the test folder: one the check trusts, one it does not.
    const zr::test::MinisignTool key(folder.root() / "key");
    const zr::test::MinisignTool other(folder.root() / "other");
    // As minisign's public key file names it.
    const std::string prefix = "untrusted comment: minisign public key ";
    // The key ID is the rest of the public key file's first line after this prefix.
    const std::string keyId =
        key.publicKeyFile().substr(prefix.size(), key.publicKeyFile().find('\n') - prefix.size());
    publishList("alpha", "a list\n");
    publish("[alpha]\r\nversion=2\r\nurl=" + nginx_->url("/lists/alpha") + "\r\n");
    folder.write("settings.dat", "[security]\r\nalpha=1\r\n");
    folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
    const fs::path manifest = www_ / "blocklists/versions.zusf";

    // Signed by another key: nothing is taken.
    std::ofstream(www_ / "blocklists/versions.zusf.minisig", std::ios::binary)
        << other.sign(manifest, "release 2");
    // Signed with the other key, the manifest is refused: status 1 and no blocklist written.
    const CliRun refused =
        run({"check", "--server", nginx_->host(), "--public-key", key.publicKey()});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_THAT(refused.out, HasSubstr("Reason: the update token's signature is not valid (the "
                                       "signature is by another key"));
    EXPECT_FALSE(folder.exists("blocklists/alpha"));
    // status then reports the stored token as not verified.
    EXPECT_THAT(run({"status"}).out, HasSubstr("Update token: not verified\n"));

    std::ofstream(www_ / "blocklists/versions.zusf.minisig", std::ios::binary)
        << key.sign(manifest, "release 2");
    const CliRun verified =
        run({"check", "--server", nginx_->host(), "--public-key=" + key.publicKey()});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_EQ(folder.read("blocklists/alpha"), "a list\n");
    EXPECT_THAT(run({"status"}).out, HasSubstr("Update token: verified (key ID " + keyId +
                                               ", trusted comment: release 2)\n"));

    // Without a key the same server is used as before, and the token is no longer verified.
    const CliRun plain = run({"check", "--server", nginx_->host()});
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_THAT(run({"status"}).out, HasSubstr("Update token: not verified\n"));
}

// No local manifest: the first check, whose balloon goes to stderr with the title before the text.
TEST_F(CliNginxTest, TheFirstCheckPrintsTheBalloonOnStderr) {
    publish("[alpha]\r\nversion=1\r\nurl=" + nginx_->url("/lists/alpha") + "\r\n");
    const CliRun result = run({"check", "--server=" + nginx_->host()});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "Zu Rodidaziz Uzovavu: Support for a new blocklist has been added!\n"
              "You may need to adjust settings in the Zu Rodidaziz Uzovavu and in the Zuwall!\n");
    EXPECT_TRUE(folder.exists("versions.zusf"));
}

// An update server on https, its certificate from an authority the test makes: trusted
// through CURL_CA_BUNDLE, the check runs as on http; otherwise the manifest fetch fails
// and says why.
TEST_F(CliCheckTest, AnHttpsServerIsCheckedWhenItsCertificateIsTrusted) {
    if (!zr::test::Nginx::available()) GTEST_SKIP() << zr::test::Nginx::unavailableText();
    if (!zr::test::TestAuthority::available()) {
        GTEST_SKIP() << zr::test::TestAuthority::unavailableText();
    }
    // The authority's files are made inside the test folder.
    const zr::test::TestAuthority authority(folder.root() / "ca");
    const fs::path www = folder.root() / "www";
    fs::create_directories(www / "blocklists");
    // www/lists is itself a file, served as the blocklist at /lists.
    std::ofstream(www / "lists", std::ios::binary) << "a list\n";
    zr::test::Nginx::Options options;
    // nginx serves https with a certificate issued by the test's authority.
    options.certificate = authority.serverCertificate();
    options.key = authority.serverKey();
    const zr::test::Nginx nginx(www, options);
    const std::string manifest = "[alpha]\r\nversion=2\r\nurl=" + nginx.url("/lists") + "\r\n";
    std::ofstream(www / "blocklists/versions.zusf", std::ios::binary) << manifest;
    folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
    folder.write("settings.dat", "[security]\r\nalpha=1\r\n");

    const std::string bundle = "CURL_CA_BUNDLE=" + authority.authority().string();
    // Each run passes only the variables listed plus PATH, so the bundle reaches the child only
    // when listed.
    const auto runWith = [&](std::vector<std::string> environment) {
        environment.push_back("PATH=/usr/bin:/bin");
        const zr::test::ChildResult result = zr::test::runChild(
            {kProgram, "--dir", folder.path(), "check", "--server", nginx.origin()},
            zr::test::ChildOptions().withEnvironment(environment));
        EXPECT_FALSE(result.signalled()) << result.describe();
        return CliRun{result.exitCode(), result.out, result.err};
    };

    // Without the bundle the certificate cannot be verified: status 1 and the local manifest is
    // untouched.
    const CliRun untrusted = runWith({"HOME=" + folder.path()});
    EXPECT_EQ(untrusted.status, 1) << untrusted.out << untrusted.err;
    EXPECT_THAT(untrusted.out, HasSubstr("Reason: the server's certificate could not be verified"));
    EXPECT_EQ(folder.read("versions.zusf"), "[alpha]\r\nversion=1\r\n");

    // With the bundle the same server is trusted and the check completes.
    const CliRun trusted = runWith({bundle});
    EXPECT_EQ(trusted.status, 0) << trusted.out << trusted.err;
    EXPECT_EQ(folder.read("blocklists/alpha"), "a list\n");
    EXPECT_EQ(folder.read("versions.zusf"), manifest);
}

TEST_F(CliCheckTest, AManifestThatCannotBeFetchedExitsWithOne) {
    folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
    // Nothing listens on port 1 locally, so the manifest fetch fails: status 1 and the local
    // manifest is kept.
    const CliRun result = run({"check", "--server", "127.0.0.1:1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.out, HasSubstr("An error has occured: could connect to web server!\n"));
    EXPECT_EQ(folder.read("versions.zusf"), "[alpha]\r\nversion=1\r\n");
}

TEST_F(CliCheckTest, ABlocklistThatCannotBeFetchedExitsWithTwo) {
    FaultServer server;
    server.route("/blocklists/versions.zusf",
                 FaultRoute::text("[alpha]\r\nversion=2\r\nurl=" + server.url("/alpha") + "\r\n"));
    // Every request for the list's body gets 404.
    server.route("/alpha", FaultRoute::page(404));
    folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
    folder.write("settings.dat", "[security]\r\nalpha=1\r\n");
    const CliRun result = run({"check", "--server", server.host()});
    // Status 2: the manifest arrived but a blocklist did not.
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.out, HasSubstr("Downloading file alpha failed: the server answered 404"));
    EXPECT_THAT(result.out, HasSubstr("Update finished with errors: 1 of 1 files could not be "
                                      "downloaded.\n"));
    // There is no file of alpha: the local manifest records no build for it.
    EXPECT_EQ(folder.read("versions.zusf"), "[alpha]\r\nurl=" + server.url("/alpha") + "\r\n");
}

// One case per exit status that a check can give without another process (3, another
// check on the folder, has its own tests): the status alone tells a script what happened.
struct StatusCase {
    const char* name;
    // Sets up the folder and the server; returns the arguments after --dir FOLDER.
    std::function<std::vector<std::string>(zr::test::TempAppFolder&, FaultServer&)> arrange;
    int status;
    const char* err;  // part of stderr
};

// One case for each of the statuses 0, 1, 2, 4 and 64.
const StatusCase kStatusCases[] = {
    {"Done",
     [](auto& folder, FaultServer& server) {
         server.route("/blocklists/versions.zusf", FaultRoute::text("[alpha]\r\nversion=1\r\n"));
         folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
         return std::vector<std::string>{"check", "--server", server.host()};
     },
     0, ""},
    {"ManifestNotFetched",
     [](auto&, FaultServer& server) {
         // A 503 for the manifest gives status 1.
         server.route("/blocklists/versions.zusf", FaultRoute::page(503));
         return std::vector<std::string>{"check", "--server", server.host()};
     },
     1, ""},
    {"BlocklistNotDownloaded",
     [](auto& folder, FaultServer& server) {
         server.route(
             "/blocklists/versions.zusf",
             FaultRoute::text("[alpha]\r\nversion=2\r\nurl=" + server.url("/alpha") + "\r\n"));
         server.route("/alpha", FaultRoute::page(500));
         folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
         folder.write("settings.dat", "[security]\r\nalpha=1\r\n");
         return std::vector<std::string>{"check", "--server", server.host()};
     },
     2, ""},
    {"MissingFolder",
     [](auto& folder, FaultServer& server) {
         // The folder named by --dir no longer exists: status 4.
         std::filesystem::remove_all(folder.folder());
         return std::vector<std::string>{"check", "--server", server.host()};
     },
     4, "does not exist"},
    {"SettingsCannotBeWritten",
     [](auto& folder, FaultServer& server) {
         server.route("/blocklists/versions.zusf", FaultRoute::text("[alpha]\r\nversion=1\r\n"));
         folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
         // A folder where settings.dat should be makes the stamp fail to be written: status 4.
         folder.makeFolder("settings.dat");  // the stamp of the check cannot be stored
         return std::vector<std::string>{"check", "--server", server.host()};
     },
     4, "Unable to write to "},
    {"UnknownOption",
     [](auto&, FaultServer&) {
         // Bad usage gives 64 before any server is contacted.
         return std::vector<std::string>{"check", "--bogus"};
     },
     64, "Try 'zodaraziz-cli --help'."},
    {"UnknownCommand", [](auto&, FaultServer&) { return std::vector<std::string>{"chekc"}; }, 64,
     "Unknown command"},
};

class CliStatusTest : public CliCheckTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CliStatusTest, ExitsWithTheStatusOfWhatHappened) {
    FaultServer server;
    // Each case builds its own arguments, which run puts after --dir and the folder.
    const std::vector<std::string> args = GetParam().arrange(folder, server);
    const CliRun result = run(args);
    EXPECT_EQ(result.status, GetParam().status) << result.out << result.err;
    EXPECT_THAT(result.err, HasSubstr(GetParam().err));
}

INSTANTIATE_TEST_SUITE_P(Statuses, CliStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& param) { return std::string(param.param.name); });

// On a terminal the download's progress is one line on stderr, drawn over itself and
// erased before the next log line; in a file (the other tests) there is none.
TEST_F(CliCheckTest, OnATerminalTheProgressLineIsDrawnAndErased) {
#ifdef _WIN32
    // The pseudo-terminal is only set up on Linux.
    GTEST_SKIP() << "Linux only: the test program puts the command on a pseudo-terminal";
#endif
    FaultServer server;
    server.route("/blocklists/versions.zusf",
                 FaultRoute::text("[alpha]\r\nversion=2\r\nurl=" + server.url("/alpha") + "\r\n"));
    // 3 MiB, so the total shows as 3072 KB.
    server.route("/alpha", FaultRoute::generated(3 << 20));
    folder.write("versions.zusf", "[alpha]\r\nversion=1\r\n");
    folder.write("settings.dat", "[security]\r\nalpha=1\r\n");

    // true: stdout and stderr share one pseudo-terminal, so the progress line appears in out.
    const CliRun result = run({"check", "--server", server.host()}, true);

    EXPECT_EQ(result.status, 0) << result.out;
    // The terminal turns every line feed into CR LF.
    const std::string drawn = "\r\033[K  ";
    const auto progress = result.out.find(drawn);
    ASSERT_NE(progress, std::string::npos) << result.out;
    const std::string line = result.out.substr(progress + drawn.size());
    // The progress reads as received KB of total KB.
    const auto of = line.find(" KB of 3072 KB");
    ASSERT_NE(of, std::string::npos) << result.out;
    EXPECT_GT(of, 0u);
    // Only digits come before " KB of", so the received amount is a plain whole number.
    EXPECT_EQ(line.find_first_not_of("0123456789"), of) << line.substr(0, of);
    EXPECT_THAT(result.out, HasSubstr("Downloading started...\r\n"));
    // Erased (a bare "\r\033[K") before the line that says the download is done.
    EXPECT_THAT(result.out, HasSubstr("\r\033[K3072 KB downloaded!\r\n"));
    EXPECT_EQ(folder.read("blocklists/alpha"), FaultServer::pattern(0, 3 << 20));
}

// Each argument list here is bad usage: status 64, nothing on stdout and the help hint on stderr.
TEST_F(CliCheckTest, AServerOptionThatIsNoHostIsRefused) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"check", "--server"},
          std::vector<std::string>{"check", "--server", "http://127.0.0.1/"},
          std::vector<std::string>{"check", "--server", "https://"},
          std::vector<std::string>{"check", "--server", "ftp://127.0.0.1"},
          std::vector<std::string>{"check", "--public-key"},
          std::vector<std::string>{"check", "--public-key", "RWQnot-a-key"},
          std::vector<std::string>{"check", "--server", "a b"},
          std::vector<std::string>{"check", "extra"}}) {
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 64) << args.back();
        EXPECT_EQ(result.out, "");
        EXPECT_THAT(result.err, HasSubstr("Try 'zodaraziz-cli --help'."));
    }
}

}  // namespace
}  // namespace zr::update::test
