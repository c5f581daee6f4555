// The cells of the fault matrix that the update tests' own fault tables leave open: for the
// manifest and for a blocklist, a server that cannot be reached or named, stalls at either
// end of a response, bodies without a usable length, error pages and a manifest of 200 MB.
// Each time the check ends, the log says why, the previous files stay byte for byte, no
// temporary file is left and the next check against a healthy server recovers.

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

#include "app/context.h"
#include "support/wine.h"
#include "update_fixture.h"

namespace zr::update::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using zr::test::FaultRoute;
using zr::test::FaultServer;
using Outcome = TForm4::CheckOutcome;

const std::string kOldManifest = "[bad]\r\nversion=1\r\n[good]\r\nversion=1\r\n";
const std::string kOldBad = "the previous bad list\n";
const std::string kOldGood = "the previous good list\n";

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A host name that no resolver knows (.invalid is reserved for that).
std::string unresolvable(const FaultServer& server) {
    return "zr-nowhere.invalid:" + std::to_string(server.port());
}

class MatrixTest : public UpdateTest {
  protected:
    MatrixTest() {
        folder.write("versions.zusf", kOldManifest);
        folder.write("blocklists/bad", kOldBad);
        folder.write("blocklists/good", kOldGood);
        select({"bad", "good"});
    }

    std::string healthyManifest() const {
        return "[bad]\r\nversion=2\r\nurl=" + server.url("/files/bad") +
               "\r\n[good]\r\nversion=2\r\nurl=" + server.url("/files/good") + "\r\n";
    }

    // Every file of the application folder outside blocklists/ and temp/ and every hidden
    // download file: a fault must add none of them.
    std::vector<std::string> strayFiles() const {
        std::vector<std::string> stray;
        for (const std::string& name : folder.list()) {
            if (name != "blocklists" && name != "temp" && name != "versions.zusf" &&
                name != "settings.dat" && name != ".zr-check.lock") {
                stray.push_back(name);
            }
        }
        for (const std::string& name : partialFiles()) stray.push_back("blocklists/" + name);
        for (const std::string& name : folder.list("temp")) {
            if (name != "versions.zusf") stray.push_back("temp/" + name);
        }
        return stray;
    }

    // The server is healthy: the check completes and brings both new lists.
    void expectRecovery() {
        app::context().updateHost = server.host();
        server.release();
        server.stall();
        server.route("/blocklists/versions.zusf", FaultRoute::text(healthyManifest()));
        server.route("/files/bad", FaultRoute::text("the new bad list"));
        server.route("/files/good", FaultRoute::text("the new good list"));
        prepareAndWait();
        EXPECT_EQ(form().lastOutcome, Outcome::Completed) << joined(log());
        EXPECT_EQ(folder.read("blocklists/bad"), "the new bad list");
        EXPECT_EQ(folder.read("blocklists/good"), "the new good list");
        EXPECT_EQ(folder.read("versions.zusf"), healthyManifest());
        EXPECT_THAT(strayFiles(), IsEmpty());
    }
};

struct ManifestCell {
    const char* name;
    // Sets up the fault: the update server's host and/or the manifest's route.
    std::function<void(MatrixTest&, FaultServer&)> arrange;
    const char* reason;          // part of the "Reason: " line
    bool stallsForGood = false;  // waits for the stall timeout
};

FaultRoute stalledMidBody(std::string body, std::int64_t at) {
    FaultRoute route = FaultRoute::text(std::move(body));
    route.stallAtByte = at;
    return route;
}

const ManifestCell kManifestCells[] = {
    {"ConnectionRefused",
     [](MatrixTest&, FaultServer&) { app::context().updateHost = "127.0.0.1:1"; },
     "no connection to the server"},
    {"NameNotResolved",
     [](MatrixTest&, FaultServer& server) { app::context().updateHost = unresolvable(server); },
     "could not be resolved"},
    {"StallMidBody",
     [](MatrixTest&, FaultServer& server) {
         server.route("/blocklists/versions.zusf",
                      stalledMidBody(kOldManifest + std::string(4000, ';'), 20));
     },
     "no data arrived", true},
    {"CutShortWithoutLength",
     [](MatrixTest&, FaultServer& server) {
         FaultRoute route = FaultRoute::text(kOldManifest + "[new]\r\nversion=3\r\n");
         route.length = FaultRoute::Length::Missing;
         route.cutAfter = 25;
         route.reset = true;
         server.route("/blocklists/versions.zusf", route);
     },
     "Content-Length"},
    {"UnavailableWithHtml",
     [](MatrixTest&, FaultServer& server) {
         FaultRoute route = FaultRoute::page(503);
         route.headers.emplace_back("Retry-After", "120");
         server.route("/blocklists/versions.zusf", route);
     },
     "503"},
};

class ManifestMatrixTest : public MatrixTest, public ::testing::WithParamInterface<ManifestCell> {};

TEST_P(ManifestMatrixTest, EndsLogsTouchesNothingAndTheNextCheckRecovers) {
    GetParam().arrange(*this, server);
    if (GetParam().stallsForGood) shortStallTimeout();
    prepareAndWait();

    const std::vector<std::string> lines = log();
    ASSERT_GE(lines.size(), 4u) << joined(lines);
    EXPECT_EQ(lines[2], "An error has occured: could connect to web server!") << joined(lines);
    EXPECT_THAT(lines[3], HasSubstr("Reason: "));
    EXPECT_THAT(lines[3], HasSubstr(GetParam().reason));
    EXPECT_EQ(form().lastOutcome, Outcome::ManifestFailed);
    EXPECT_EQ(folder.read("versions.zusf"), kOldManifest);
    EXPECT_EQ(folder.read("blocklists/bad"), kOldBad);
    EXPECT_EQ(folder.read("blocklists/good"), kOldGood);
    EXPECT_THAT(folder.list("blocklists"), ElementsAre("bad", "good"));
    EXPECT_FALSE(folder.exists("temp/versions.zusf"));
    EXPECT_THAT(strayFiles(), IsEmpty());

    expectRecovery();
}

INSTANTIATE_TEST_SUITE_P(Cells, ManifestMatrixTest, ::testing::ValuesIn(kManifestCells),
                         [](const auto& param) { return std::string(param.param.name); });

struct BlocklistCell {
    const char* name;
    // The address the manifest gives for "bad", and its route on the server.
    std::function<std::string(const FaultServer&)> url;
    std::function<FaultRoute()> route;
    const char* reason;  // part of the "Downloading file bad failed: " line
    // What Wine cannot report of this fault (Windows does): the cell is skipped under Wine
    // alone.
    const char* wineCannotReport = nullptr;
};

std::string onServer(const FaultServer& server) {
    return server.url("/files/bad");
}

const BlocklistCell kBlocklistCells[] = {
    {"NameNotResolved",
     [](const FaultServer& server) { return "http://" + unresolvable(server) + "/files/bad"; },
     [] { return FaultRoute::text("x"); }, "could not be resolved"},
    {"StallBeforeHeaders", onServer,
     [] {
         FaultRoute route = FaultRoute::text("the new bad list");
         route.stallBeforeHeaders = true;
         return route;
     },
     "while waiting for the response"},
    {"BrokenOffWithoutLength", onServer,
     [] {
         FaultRoute route = FaultRoute::generated(300000);
         route.length = FaultRoute::Length::Missing;
         route.cutAfter = 100000;
         route.reset = true;
         return route;
     },
     "broke off",
     "Wine's sockets report a reset that arrives while a read waits as an orderly close, so "
     "a body without a length broken off by a reset looks whole"},
    {"ChunkedBrokenOff", onServer,
     [] {
         FaultRoute route = FaultRoute::generated(300000);
         route.length = FaultRoute::Length::Chunked;
         route.cutAfter = 100000;
         return route;
     },
     "",
     "Wine's WinINet ends a chunked body at the close of the connection as if its last "
     "chunk had come"},
    {"UnavailableWithHtml", onServer, [] { return FaultRoute::page(503); }, "503"},
    {"CutShortOfTwoHundredMegabytes", onServer,
     [] {
         FaultRoute route = FaultRoute::generated(200LL << 20);
         route.cutAfter = (200LL << 20) - 1;
         return route;
     },
     "209715199"},
};

class BlocklistMatrixTest : public MatrixTest,
                            public ::testing::WithParamInterface<BlocklistCell> {};

TEST_P(BlocklistMatrixTest, EndsLogsKeepsThePreviousFileAndTheNextCheckRecovers) {
    if (GetParam().wineCannotReport != nullptr && zr::test::underWine()) {
        GTEST_SKIP() << GetParam().wineCannotReport;
    }
    const std::string remote = "[bad]\r\nversion=2\r\nurl=" + GetParam().url(server) +
                               "\r\n[good]\r\nversion=2\r\nurl=" + server.url("/files/good") +
                               "\r\n";
    server.route("/blocklists/versions.zusf", FaultRoute::text(remote));
    server.route("/files/bad", GetParam().route());
    if (stallsForGood(GetParam().route())) shortStallTimeout();
    server.route("/files/good", FaultRoute::text("the new good list"));

    prepareAndWait();

    const std::vector<std::string> lines = log();
    const auto failure = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Downloading file bad failed: ");
    });
    ASSERT_NE(failure, lines.end()) << joined(lines);
    EXPECT_THAT(*failure, HasSubstr(GetParam().reason));
    EXPECT_EQ(form().lastOutcome, Outcome::FinishedWithErrors);
    EXPECT_EQ(folder.read("blocklists/bad"), kOldBad);
    EXPECT_EQ(folder.read("blocklists/good"), "the new good list");
    // The new local manifest, but bad keeps its old entry, so the next check fetches it
    // again (and it alone).
    EXPECT_EQ(folder.read("versions.zusf"), "[bad]\r\nversion=1\r\n[good]\r\nversion=2\r\nurl=" +
                                                server.url("/files/good") + "\r\n");
    EXPECT_THAT(strayFiles(), IsEmpty());

    expectRecovery();
}

INSTANTIATE_TEST_SUITE_P(Cells, BlocklistMatrixTest, ::testing::ValuesIn(kBlocklistCells),
                         [](const auto& param) { return std::string(param.param.name); });

// Without a Content-Length a blocklist is still taken when the server ends it cleanly:
// the body ends with the close of the connection, as HTTP/1.0 allows.
TEST_F(MatrixTest, ABlocklistWithoutLengthEndedCleanlyIsStoredWhole) {
    FaultRoute route = FaultRoute::generated(70000);
    route.length = FaultRoute::Length::Missing;
    server.route("/blocklists/versions.zusf", FaultRoute::text(healthyManifest()));
    server.route("/files/bad", route);
    server.route("/files/good", FaultRoute::text("the new good list"));
    prepareAndWait();
    EXPECT_EQ(form().lastOutcome, Outcome::Completed) << joined(log());
    EXPECT_EQ(folder.read("blocklists/bad"), FaultServer::pattern(0, 70000));
    EXPECT_THAT(strayFiles(), IsEmpty());
}

}  // namespace
}  // namespace zr::update::test
