// Text from a manifest or a server reaches the terminal only with its control characters
// escaped: a name or a reason that holds ESC must not be able to drive the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/escape.h"
#include "cli_run.h"
#include "support/child_process.h"
#include "support/fault_server.h"
#include "support/temp_app_folder.h"

namespace {

using zr::cli::escapeControls;
using zr::cli::escapeControlsKeepLines;
using zr::test::FaultRoute;
using zr::test::FaultServer;
using zr::test::runCli;

// Any control character other than the line feeds (and, with allowTab, the tabs) that
// the command line writes itself.
bool hasRawControl(const std::string& text, bool allowTab) {
    return std::any_of(text.begin(), text.end(), [&](char c) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || (allowTab && c == '\t')) return false;
        return byte < 0x20 || byte == 0x7f;
    });
}

struct EscapeCase {
    std::string text;
    std::string escaped;
    std::string escapedKeepingLines;
};

TEST(EscapeControlsTest, ControlCharactersBecomeHexEscapesAndOtherBytesStay) {
    const std::vector<EscapeCase> cases = {
        {"plain name.p2p", "plain name.p2p", "plain name.p2p"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"a\tb", "a\\x09b", "a\\x09b"},
        {std::string("nul\0x", 5), "nul\\x00x", "nul\\x00x"},
        {"bell\x07 del\x7f", "bell\\x07 del\\x7f", "bell\\x07 del\\x7f"},
        {"\x1f\x20", "\\x1f ", "\\x1f "},
        {"one\rtwo\nthree\r\nfour", "one\\x0dtwo\\x0athree\\x0d\\x0afour", "one\ntwo\nthree\nfour"},
        {"back\\slash \xc3\xa4 \x80\xff", "back\\slash \xc3\xa4 \x80\xff",
         "back\\slash \xc3\xa4 \x80\xff"},
        {"", "", ""},
    };
    for (const EscapeCase& c : cases) {
        EXPECT_EQ(escapeControls(c.text), c.escaped) << c.escaped;
        EXPECT_EQ(escapeControlsKeepLines(c.text), c.escapedKeepingLines) << c.escaped;
    }
}

class CliEscapeTest : public ::testing::Test {
  protected:
    zr::test::TempAppFolder app_;
};

// The table and the selection print names from the local manifest.
TEST_F(CliEscapeTest, StatusAndSelectEscapeNamesButKeepTheirOwnTabsAndLineEnds) {
    app_.write("versions.zusf",
               "[\x1b]0;owned\x07title]\r\nversion=1\r\n[tab\there]\r\nversion=2\r\n");
    app_.write("settings.dat", "[security]\r\nlast update=\x1b[2Jnow\r\n");

    auto status = runCli({"--dir", app_.path(), "status"});
    EXPECT_EQ(status.exitCode, 0) << status.err;
    EXPECT_FALSE(hasRawControl(status.out, true)) << status.out;
    EXPECT_NE(status.out.find("\\x1b]0;owned\\x07title\t1-- [ 1 ]\t"), std::string::npos)
        << status.out;
    EXPECT_NE(status.out.find("tab\\x09here\t2-- [ 2 ]\t"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("Last update: \\x1b[2Jnow\n"), std::string::npos) << status.out;

    auto select = runCli({"--dir", app_.path(), "select", "--all"});
    EXPECT_EQ(select.exitCode, 0) << select.err;
    EXPECT_NE(select.out.find("tab\\x09here\t1\n"), std::string::npos) << select.out;
    EXPECT_NE(select.out.find("\\x1b]0;owned\\x07title\t1\n"), std::string::npos) << select.out;
    EXPECT_FALSE(hasRawControl(select.out, true)) << select.out;

    auto unknown = runCli({"--dir", app_.path(), "select", "no\x1b[1mpe"});
    EXPECT_EQ(unknown.exitCode, 4);
    EXPECT_NE(unknown.err.find("no\\x1b[1mpe"), std::string::npos) << unknown.err;
    EXPECT_FALSE(hasRawControl(unknown.err, true)) << unknown.err;
}

// The update log prints names, addresses and the server's reasons; balloons keep the
// line break between their two sentences.
TEST_F(CliEscapeTest, CheckEscapesTheLogAndTheBalloons) {
    FaultServer server;
    const std::vector<std::string> check = {ZR_CLI_EXECUTABLE, "--dir",    app_.path(),
                                            "check",           "--server", server.host()};
    const auto run = [&] {
        return zr::test::runChild(check, zr::test::ChildOptions().inFolder(app_.path()));
    };
    auto expectNoRawControls = [](const zr::test::ChildResult& result) {
        EXPECT_FALSE(hasRawControl(result.out, false)) << result.out;
        EXPECT_FALSE(hasRawControl(result.err, false)) << result.err;
    };

    FaultRoute refused = FaultRoute::page(404);
    refused.reason = "Not \x1b[2J Found";
    server.route("/blocklists/versions.zusf", refused);
    auto failed = run();
    expectNoRawControls(failed);
    EXPECT_NE(failed.out.find("404 Not \\x1b[2J Found"), std::string::npos) << failed.out;

    // More local sections than remote ones: the walk goes over the downloaded names and
    // logs each address and name; the address cannot be fetched.
    const std::string url = "http://127.0.0.1:1/list\x1b";
    server.route("/blocklists/versions.zusf",
                 FaultRoute::text("[ev\x1bil]\r\nversion=5\r\nurl=" + url + "\r\n"));
    app_.write("versions.zusf", "[ev\x1bil]\r\nversion=1\r\n[gone]\r\n[gone too]\r\n");
    app_.write("settings.dat", "[security]\r\nev\x1bil=1\r\n");
    auto walked = run();
    expectNoRawControls(walked);
    EXPECT_NE(walked.out.find("\nhttp://127.0.0.1:1/list\\x1b\n"), std::string::npos) << walked.out;
    EXPECT_NE(walked.out.find("\nev\\x1bil1\n"), std::string::npos) << walked.out;
    EXPECT_NE(walked.out.find("Downloading file ev\\x1bil\n"), std::string::npos) << walked.out;

    // A new blocklist on the server: the balloon's two sentences on two lines.
    server.route("/blocklists/versions.zusf", FaultRoute::text("[a]\r\n[b]\r\n[c]\r\n[d]\r\n"));
    auto balloon = run();
    expectNoRawControls(balloon);
    EXPECT_NE(balloon.err.find("Zu Rodidaziz Uzovavu: Support for a new blocklist has been "
                               "added!\nYou may need to adjust"),
              std::string::npos)
        << balloon.err;
}

}  // namespace
