// A check that meets a fault: the manifest or a blocklist cannot be fetched whole.
// Whatever happens, the check ends, the log says what happened, the previous files stay
// byte for byte, no temporary file remains and the next check recovers.

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <gmock/gmock.h>

#include <chrono>
#include <functional>

#include "app/context.h"
#include "app/main_form.h"
#include "data/inifile.h"
#include "update_fixture.h"

namespace zr::update::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using zr::test::FaultRoute;
using Outcome = TForm4::CheckOutcome;

// Both lists stand at build 1. A failing check must leave this text unchanged, or move only good
// to build 2.
const std::string kOldManifest = "[bad]\r\nversion=1\r\n[good]\r\nversion=1\r\n";
const std::string kOldBad = "the previous bad list\n";

// Joins the last count lines, each ended by "\n", for messages and substring checks. With fewer
// lines than count, for example 3 lines and count 12, it starts at 0 and returns them all.
std::string lastLines(const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    for (std::size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i) {
        text += lines[i] + "\n";
    }
    return text;
}

// One fault for the "bad" list: how the manifest points at it, what the server answers there, and
// text the failure line must contain.
struct BlocklistFault {
    const char* name;
    // The address the manifest gives for "bad"; empty = the key is missing.
    std::function<std::string(const zr::test::FaultServer&)> url;
    std::function<FaultRoute(const zr::test::FaultServer&)> route;  // for /files/bad
    const char* logged;  // part of the reason in the log line
};

std::string onServer(const zr::test::FaultServer& server) {
    return server.url("/files/bad");
}

// A generated body of size bytes that ends after `after` bytes. reset picks the ending that the
// "Reset" case expects to be logged as "broke off".
FaultRoute cut(std::int64_t size, std::int64_t after, bool reset) {
    FaultRoute route = FaultRoute::generated(size);
    route.cutAfter = after;
    route.reset = reset;
    return route;
}

// The table covers HTTP errors, short and misframed bodies, a stall, addresses that are missing or
// not http, redirects to a file or to themselves, and a refused port. Each row's logged text is
// matched against the failure line.
const BlocklistFault kBlocklistFaults[] = {
    {"NotFound", onServer, [](auto&) { return FaultRoute::page(404); }, "404"},
    {"ServerError", onServer, [](auto&) { return FaultRoute::page(500); }, "500"},
    {"CutShort", onServer, [](auto&) { return cut(300000, 70000, false); }, "70000"},
    {"Reset", onServer, [](auto&) { return cut(300000, 3000, true); }, "broke off"},
    {"WrongLength", onServer,
     [](auto&) {
         FaultRoute route = FaultRoute::generated(1000);
         route.length = FaultRoute::Length::Wrong;
         route.announcedLength = 5000;
         return route;
     },
     "5000"},
    {"StallMidBody", onServer,
     [](auto&) {
         FaultRoute route = FaultRoute::generated(200000);
         route.stallAtByte = 1000;
         return route;
     },
     "no data arrived"},
    {"MissingUrl", [](auto&) { return std::string(); }, [](auto&) { return FaultRoute::text("x"); },
     "ERROR"},
    {"FileScheme", [](auto&) { return std::string("file:///etc/hostname"); },
     [](auto&) { return FaultRoute::text("x"); }, "file:///etc/hostname"},
    {"FtpScheme", [](auto&) { return std::string("ftp://127.0.0.1/list"); },
     [](auto&) { return FaultRoute::text("x"); }, "ftp://127.0.0.1/list"},
    {"RedirectToFile", onServer, [](auto&) { return FaultRoute::redirect("file:///etc/hostname"); },
     "file:///etc/hostname"},
    {"RedirectLoop", onServer,
     [](const zr::test::FaultServer& server) {
         return FaultRoute::redirect(server.url("/files/bad"));
     },
     "redirects"},
    {"ConnectionRefused", [](auto&) { return std::string("http://127.0.0.1:1/bad"); },
     [](auto&) { return FaultRoute::text("x"); }, "connection"},
};

class BlocklistFaultTest : public UpdateTest,
                           public ::testing::WithParamInterface<BlocklistFault> {};

TEST_P(BlocklistFaultTest, IsLoggedKeepsThePreviousFileAndTheCheckGoesOn) {
    const BlocklistFault& fault = GetParam();
    const std::string badUrl = fault.url(server);
    std::string remote = "[bad]\r\nversion=2\r\n";
    // For an empty address the url= key is left out of bad's section entirely.
    if (!badUrl.empty()) remote += "url=" + badUrl + "\r\n";
    remote += "[good]\r\nversion=2\r\nurl=" + server.url("/files/good") + "\r\n";
    server.route("/blocklists/versions.zusf", FaultRoute::text(remote));
    server.route("/files/bad", fault.route(server));
    if (stallsForGood(fault.route(server))) shortStallTimeout();
    server.route("/files/good", FaultRoute::text("the good list"));
    folder.write("versions.zusf", kOldManifest);
    folder.write("blocklists/bad", kOldBad);
    select({"bad", "good"});

    prepareAndWait();

    const std::vector<std::string> lines = log();
    // Finds bad's failure line by its fixed prefix. The fault's text must appear in the reason
    // after it.
    const auto failure = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Downloading file bad failed: ");
    });
    ASSERT_NE(failure, lines.end()) << lastLines(lines, 12);
    EXPECT_THAT(*failure, HasSubstr(fault.logged));
    // good still downloads after bad failed: 13 bytes is the length of "the good list", and the
    // summary counts 1 of 2 files failing.
    EXPECT_THAT(lastLines(lines, 6),
                HasSubstr("Downloading file good\nDownloading started...\n"
                          "13 bytes downloaded!\n\nUpdate finished with errors: 1 of 2 files "
                          "could not be downloaded.\n"));
    EXPECT_EQ(folder.read("blocklists/bad"), kOldBad);
    EXPECT_EQ(folder.read("blocklists/good"), "the good list");
    EXPECT_THAT(partialFiles(), IsEmpty());
    // The new local manifest, but for bad, whose previous file is still there.
    EXPECT_EQ(folder.read("versions.zusf"), "[bad]\r\nversion=1\r\n[good]\r\nversion=2\r\nurl=" +
                                                server.url("/files/good") + "\r\n");
    // The check ends with errors but leaves the form usable: buttons enabled, Timer2 off, and
    // ProgressBar2 at 2, counting both files as handled.
    EXPECT_EQ(form().lastOutcome, Outcome::FinishedWithErrors);
    EXPECT_EQ(form().StatusBar1.text(), "Finished with errors!");
    EXPECT_FALSE(form().Timer2.enabled());
    EXPECT_TRUE(form().Button1.enabled());
    EXPECT_TRUE(app::MainForm->BitBtn1.enabled());
    EXPECT_EQ(form().ProgressBar2.position(), 2);

    // The server is healthy again: the next check fetches bad alone, whose old build the
    // local manifest still holds.
    server.route("/files/bad", FaultRoute::text("the new bad list"));
    // Faults whose address was missing or off this server get a fresh manifest pointing bad at
    // /files/bad. Otherwise the first manifest already points there and is served again unchanged.
    if (badUrl.empty() || !badUrl.starts_with(server.url("/"))) {
        remote = "[bad]\r\nversion=2\r\nurl=" + server.url("/files/bad") + "\r\n[good]\r\n" +
                 "version=2\r\nurl=" + server.url("/files/good") + "\r\n";
        server.route("/blocklists/versions.zusf", FaultRoute::text(remote));
    }
    prepareAndWait();
    EXPECT_EQ(form().lastOutcome, Outcome::Completed) << lastLines(log(), 12);
    EXPECT_EQ(folder.read("blocklists/bad"), "the new bad list");
    EXPECT_EQ(folder.read("versions.zusf"), remote);
    // good is fetched only by the first check. Its build 2 is already in the local manifest, so
    // the second check requests bad alone.
    EXPECT_EQ(server.requestCount("/files/good"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, BlocklistFaultTest, ::testing::ValuesIn(kBlocklistFaults),
                         [](const auto& param) { return std::string(param.param.name); });

class BlocklistTargetTest : public UpdateTest {
  protected:
    // Serves a manifest moving bad and good to build 2, with the old local manifest at build 1 and
    // both lists selected. The caller chooses only what /files/bad answers.
    void serveBadAndGood(const FaultRoute& bad) {
        const std::string remote = "[bad]\r\nversion=2\r\nurl=" + server.url("/files/bad") +
                                   "\r\n[good]\r\nversion=2\r\nurl=" + server.url("/files/good") +
                                   "\r\n";
        server.route("/blocklists/versions.zusf", FaultRoute::text(remote));
        server.route("/files/bad", bad);
        server.route("/files/good", FaultRoute::text("the good list"));
        folder.write("versions.zusf", kOldManifest);
        select({"bad", "good"});
    }
};

TEST_F(BlocklistTargetTest, AFolderInThePlaceOfTheFileIsReportedAndLeftAlone) {
    serveBadAndGood(FaultRoute::text("new"));
    // A directory stands where bad's file would go. The write must fail with the system's message
    // and leave the directory and its contents as they were.
    folder.write("blocklists/bad/inside", "kept");
    prepareAndWait();
    EXPECT_THAT(lastLines(log(), 12),
                HasSubstr("Downloading file bad failed: cannot write " + folder.path() +
                          "blocklists/bad: Is a directory\n"));
    EXPECT_EQ(folder.read("blocklists/bad/inside"), "kept");
    EXPECT_EQ(folder.read("blocklists/good"), "the good list");
    EXPECT_EQ(form().lastOutcome, Outcome::FinishedWithErrors);
}

// A full disk, as a file-size limit makes writes fail (the signal it raises ignored).
TEST_F(BlocklistTargetTest, AWriteThatFailsMidwayKeepsThePreviousFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: a full disk is played by a file-size limit (setrlimit)";
#else
    serveBadAndGood(FaultRoute::generated(512 * 1024));
    folder.write("blocklists/bad", kOldBad);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // The 256 KB limit is half the 512 KB body, so the write fails partway. SIGXFSZ is ignored so
    // the failing write returns an error instead of ending the process.
    limited.rlim_cur = 256 * 1024;
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    prepareAndWait();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    EXPECT_THAT(lastLines(log(), 12), HasSubstr("Downloading file bad failed: cannot write " +
                                                folder.path() + "blocklists/bad: File too large"));
    EXPECT_EQ(folder.read("blocklists/bad"), kOldBad);
    EXPECT_EQ(folder.read("blocklists/good"), "the good list");
    EXPECT_THAT(partialFiles(), IsEmpty());
    // bad keeps build 1 in the new manifest, as its file was not replaced, while good moves to 2.
    EXPECT_EQ(folder.read("versions.zusf"), "[bad]\r\nversion=1\r\n[good]\r\nversion=2\r\nurl=" +
                                                server.url("/files/good") + "\r\n");
#endif
}

TEST_F(BlocklistTargetTest, ANameTooLongForTheFileSystemFailsCleanly) {
    // A 1000-character section name, used as the file name, exceeds the 255-byte name limit of
    // common Linux file systems.
    const std::string longName(1000, 'n');
    const std::string remote =
        "[" + longName + "]\r\nversion=2\r\nurl=" + server.url("/files/long") +
        "\r\n[good]\r\nversion=2\r\nurl=" + server.url("/files/good") + "\r\n";
    server.route("/blocklists/versions.zusf", FaultRoute::text(remote));
    server.route("/files/long", FaultRoute::text("long"));
    server.route("/files/good", FaultRoute::text("the good list"));
    folder.write("versions.zusf", "[" + longName + "]\r\nversion=1\r\n[good]\r\nversion=1\r\n");
    select({longName, "good"});
    prepareAndWait();
    EXPECT_THAT(lastLines(log(), 12),
                HasSubstr("Downloading file " + longName + " failed: cannot write "));
    EXPECT_EQ(folder.read("blocklists/good"), "the good list");
    // Only good is left: neither a file nor a partial file for the long name remains.
    EXPECT_THAT(folder.list("blocklists"), ElementsAre("good"));
}

TEST_F(BlocklistTargetTest, ALeftoverOfAKilledDownloadIsRemovedByTheNextCheck) {
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: names with ':' (the Windows partial files are tested in "
                    "test_data)";
#endif
    serveBadAndGood(FaultRoute::text("new bad"));
    // Only names of the ".zr-part:" form count as leftovers, in blocklists and in the top folder
    // alike. The dash form and ".zr-partial-" are kept, as the listing below shows.
    folder.write("blocklists/.zr-part:Ab12Cd", "half a list");
    folder.write("blocklists/.zr-part-Ab12Cd", "a list named like a partial file of old");
    folder.write("blocklists/.zr-partial-notours", "kept");
    folder.write(".zr-part:123-0-456", "half a settings file");
    prepareAndWait();
    EXPECT_THAT(folder.list("blocklists"),
                ElementsAre(".zr-part-Ab12Cd", ".zr-partial-notours", "bad", "good"));
    EXPECT_FALSE(folder.exists(".zr-part:123-0-456"));
    EXPECT_EQ(form().lastOutcome, Outcome::Completed);
}

struct ManifestFault {
    const char* name;
    std::function<FaultRoute(const zr::test::FaultServer&)> route;
    const char* reason;  // part of the reason line
};

// Manifest text with an extra [new] section, sent with the chosen framing. announced is the header
// value that Length::Wrong sends.
FaultRoute framed(FaultRoute::Length length, std::int64_t announced = 0) {
    FaultRoute route = FaultRoute::text(kOldManifest + "[new]\r\nversion=3\r\n");
    route.length = length;
    route.announcedLength = announced;
    return route;
}

// Unlike a blocklist, the manifest needs a correct Content-Length, so a missing length or a
// chunked body is itself a fault. A 40 MB body is refused with a 32 MB limit in the reason.
const ManifestFault kManifestFaults[] = {
    {"NotFound", [](auto&) { return FaultRoute::page(404); }, "404"},
    {"ServerError", [](auto&) { return FaultRoute::page(500); }, "500"},
    {"Unavailable", [](auto&) { return FaultRoute::page(503); }, "503"},
    {"NoContentLength", [](auto&) { return framed(FaultRoute::Length::Missing); },
     "Content-Length"},
    {"Chunked", [](auto&) { return framed(FaultRoute::Length::Chunked); }, "Content-Length"},
    {"WrongLength", [](auto&) { return framed(FaultRoute::Length::Wrong, 4000); }, "4000"},
    {"CutShort",
     [](auto&) {
         FaultRoute route = FaultRoute::text(std::string(5000, 'x'));
         route.cutAfter = 100;
         return route;
     },
     "100"},
    {"StallBeforeHeaders",
     [](auto&) {
         FaultRoute route = FaultRoute::text(kOldManifest);
         route.stallBeforeHeaders = true;
         return route;
     },
     "no data arrived"},
    {"RedirectToFile", [](auto&) { return FaultRoute::redirect("file:///etc/hostname"); },
     "file:///etc/hostname"},
    {"RedirectLoop",
     [](const zr::test::FaultServer& server) {
         return FaultRoute::redirect(server.url("/blocklists/versions.zusf"));
     },
     "redirects"},
    {"FarTooLarge", [](auto&) { return FaultRoute::generated(40 << 20); }, "more than 32 MB"},
};

class ManifestFaultTest : public UpdateTest, public ::testing::WithParamInterface<ManifestFault> {};

TEST_P(ManifestFaultTest, EndsTheCheckWithTheErrorLineAndTouchesNothing) {
    server.route("/blocklists/versions.zusf", GetParam().route(server));
    if (stallsForGood(GetParam().route(server))) shortStallTimeout();
    folder.write("versions.zusf", kOldManifest);
    folder.write("blocklists/bad", kOldBad);
    select({"bad"});

    prepareAndWait();

    const std::vector<std::string> lines = log();
    // Exactly four lines: the heading, the token line, the error, and the reason line.
    ASSERT_EQ(lines.size(), 4u) << lastLines(lines, 10);
    EXPECT_THAT(lines, ElementsAre("Update log:", "Downloaded update token...",
                                   "An error has occured: could connect to web server!",
                                   HasSubstr(GetParam().reason)));
    EXPECT_TRUE(lines[3].starts_with("Reason: "));
    EXPECT_EQ(form().lastOutcome, Outcome::ManifestFailed);
    EXPECT_TRUE(form().Button1.enabled());
    EXPECT_FALSE(app::MainForm->BitBtn1.enabled());
    EXPECT_FALSE(form().Timer2.enabled());
    EXPECT_EQ(form().StatusBar1.text(), "");
    // Nothing is touched: the local manifest, the list, the blocklists folder and the temp copy
    // are all as they were before the check.
    EXPECT_EQ(folder.read("versions.zusf"), kOldManifest);
    EXPECT_EQ(folder.read("blocklists/bad"), kOldBad);
    EXPECT_THAT(folder.list("blocklists"), ElementsAre("bad"));
    EXPECT_FALSE(folder.exists("temp/versions.zusf"));

    // Frees any request the fault left held before the route is replaced, so the second check can
    // complete with a plain manifest.
    server.release();
    server.stall();
    server.route("/blocklists/versions.zusf", FaultRoute::text(kOldManifest));
    prepareAndWait();
    EXPECT_EQ(form().lastOutcome, Outcome::Completed);
    EXPECT_TRUE(app::MainForm->BitBtn1.enabled());
}

INSTANTIATE_TEST_SUITE_P(Faults, ManifestFaultTest, ::testing::ValuesIn(kManifestFaults),
                         [](const auto& param) { return std::string(param.param.name); });

// The session ends (logout, shutdown) while the second of three blocklists is on its way,
// held by a server that would never send the rest: the check ends at once, without the
// lists still left and without waiting for any timeout; no partial file stays, and the
// lists that were not fetched keep their old files and their old builds in the local
// manifest, so that the next check fetches them.
TEST_F(UpdateTest, TheSessionEndingDuringACheckEndsItPromptlyAndLeavesNoHalfFile) {
    // beta is served without content here, and its route is replaced just below by a body held
    // after 64 KB.
    serve({{"alpha", 2, "the new alpha"}, {"beta", 2}, {"gamma", 2, "the new gamma"}});
    FaultRoute held = FaultRoute::generated(300 * 1024);
    held.stallAtByte = 64 * 1024;
    server.route("/files/beta", held);
    writeLocalManifest({{"alpha", 1}, {"beta", 1}, {"gamma", 1}});
    folder.write("blocklists/beta", "the old beta");
    folder.write("blocklists/gamma", "the old gamma");
    select({"alpha", "beta", "gamma"});
    backend().when(
        [this] {
            // Terminates only when beta's line is logged and the bar has moved, which means beta's
            // transfer is under way.
            const std::vector<std::string> lines = log();
            return form().ProgressBar1.position() > 0 &&
                   std::find(lines.begin(), lines.end(), "Downloading file beta") != lines.end();
        },
        [this] { harness.app.terminate(); });

    const auto started = std::chrono::steady_clock::now();
    prepareAndWait();
    // Far below the stall timeout (30 s), which would be the only other end of beta.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);

    EXPECT_NE(form().lastOutcome, Outcome::Completed);
    // gamma is never requested, so the check stopped at beta instead of going on with the
    // remaining lists.
    EXPECT_EQ(server.requestCount("/files/gamma"), 0u);
    EXPECT_EQ(folder.read("blocklists/alpha"), "the new alpha");
    EXPECT_EQ(folder.read("blocklists/beta"), "the old beta");
    EXPECT_EQ(folder.read("blocklists/gamma"), "the old gamma");
    EXPECT_THAT(partialFiles(), IsEmpty());
    EXPECT_THAT(folder.list("blocklists"), ElementsAre("alpha", "beta", "gamma"));
    // Reading the local manifest back shows beta and gamma still at build 1, so the next check
    // fetches both again.
    const data::IniFile local(folder.path() + "versions.zusf");
    EXPECT_EQ(local.readInteger("beta", "version", -1), 1);
    EXPECT_EQ(local.readInteger("gamma", "version", -1), 1);
    EXPECT_THAT(lastLines(log(), 6),
                HasSubstr("The remaining files were not downloaded: the program is ending.\n"));
}

TEST_F(UpdateTest, AnUnreachableServerEndsTheCheckAndTheStatusKeepsTheStartText) {
    // Port 1 on the loopback address, so the manifest request fails to connect.
    app::context().updateHost = "127.0.0.1:1";
    folder.write("versions.zusf", kOldManifest);
    startAndWait();
    EXPECT_THAT(log(), ElementsAre("Update log", "Downloaded update token...",
                                   "An error has occured: could connect to web server!",
                                   HasSubstr("Reason: no connection")));
    // The status bar keeps the text set when the check started; the failure does not replace it.
    EXPECT_EQ(form().StatusBar1.text(), "Downloaded update token...");
    EXPECT_EQ(form().lastOutcome, Outcome::ManifestFailed);
    // The local manifest is left byte for byte as written.
    EXPECT_EQ(folder.read("versions.zusf"), kOldManifest);
}

}  // namespace
}  // namespace zr::update::test
