// The update check as a whole: start, comparison, walk, downloads and the finishing steps.

#include <gmock/gmock.h>

#include <regex>

#include "app/main_form.h"
#include "update_fixture.h"

namespace zr::update::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Outcome = TForm4::CheckOutcome;

// Sixty-two dashes: the log line written before each download's own lines, compared as a whole log
// entry.
const std::string kSeparator(62, '-');
// A carriage return, not a line feed, joins the two sentences, and the balloon text is compared
// byte for byte.
const std::string kBalloonText =
    "Support for a new blocklist has been added!\r"
    "You may need to adjust settings in the Zu Rodidaziz Uzovavu and in the Zuwall!";

// Adds nothing to UpdateTest; it only puts these tests under one suite name.
class CheckTest : public UpdateTest {};

// Stale values are set first, so each expectation after FormShow shows that the preparation reset
// it rather than that it was never set.
TEST_F(CheckTest, PreparationClearsTheLogStampsTheLastUpdateAndStartsACheck) {
    // An empty server manifest, so the check the preparation starts finds nothing to fetch.
    serve({});
    form().Memo1.setLines({"old line"});
    form().ProgressBar1.setMax(10);
    form().ProgressBar1.setPosition(5);
    form().ProgressBar2.setMax(10);
    form().ProgressBar2.setPosition(7);
    form().Label1.setCaption("Window will be closed automatically in 3 seconds");

    // FormShow runs through the application's dispatch, as the interface would call it, and the
    // expectations below are checked before waitForCheck, so they see what the preparation itself
    // left.
    harness.app.dispatch([this] { form().FormShow(); });

    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token..."));
    EXPECT_EQ(form().StatusBar1.text(), "");
    EXPECT_EQ(form().ProgressBar1.position(), 0);
    EXPECT_EQ(form().ProgressBar2.position(), 0);
    EXPECT_EQ(form().Label1.caption(), "");
    // The countdown goes back to 6 whatever caption or count the previous run left, and Timer2
    // stays off until a check has finished.
    EXPECT_EQ(form().CloseCountdown, 6);
    EXPECT_FALSE(form().Timer2.enabled());
    // Both start buttons, on this form and on the main form, are disabled while the check runs;
    // the next test sees them enabled again after it.
    EXPECT_FALSE(form().Button1.enabled());
    EXPECT_FALSE(app::MainForm->BitBtn1.enabled());
    // The preparation creates both folders in the test's application folder.
    EXPECT_TRUE(folder.exists("blocklists"));
    EXPECT_TRUE(folder.exists("temp"));
    const std::string settings = folder.read("settings.dat");
    EXPECT_THAT(settings, ::testing::HasSubstr("[security]"));
    // std::regex: GoogleTest's own matcher takes only its simple expressions on Windows.
    EXPECT_TRUE(std::regex_search(settings, std::regex("last update=.+ at .+"))) << settings;

    // One manifest request after the check ends: showing the form starts exactly one check.
    waitForCheck();
    EXPECT_EQ(manifestRequests(), 1u);
}

TEST_F(CheckTest, FetchesTheSelectedOutdatedBlocklistsThenASecondCheckFetchesNothing) {
    // 2148 bytes, logged below as "2 KB downloaded!": whole kilobytes, 2148 / 1024 = 2.09 rounded
    // down; beta's 10 bytes are logged as bytes.
    const std::string first(2048 + 100, 'a');
    // alpha 201203231 is newer than the local 201203230, beta's is newer than 0 and gamma's 5
    // newer than 1, but gamma is not selected, so only two are outdated.
    serve({{"alpha", 201203231, first}, {"beta", 201203232, "ten bytes!"}, {"gamma", 5, "g"}});
    writeLocalManifest({{"alpha", 201203230}, {"beta", 0}, {"gamma", 1}});
    folder.write("blocklists/alpha", "old alpha");
    select({"alpha", "beta"});  // gamma is outdated but not selected

    prepareAndWait();

    // The count comes first, then a separator and three lines per download, then a blank line and
    // the success line.
    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...", "Outdated files: 2",
                                   kSeparator, "Downloading file alpha", "Downloading started...",
                                   "2 KB downloaded!", kSeparator, "Downloading file beta",
                                   "Downloading started...", "10 bytes downloaded!", "",
                                   "Update sucessfully performed!"));
    EXPECT_EQ(folder.read("blocklists/alpha"), first);
    EXPECT_EQ(folder.read("blocklists/beta"), "ten bytes!");
    EXPECT_FALSE(folder.exists("blocklists/gamma"));
    // The bytes the server sent, not a copy the program made of them.
    EXPECT_EQ(
        folder.read("versions.zusf"),
        manifest({{"alpha", 201203231}, {"beta", 201203232}, {"gamma", 5}}, server.url("/files/")));
    EXPECT_EQ(form().lastOutcome, Outcome::Completed);
    EXPECT_EQ(form().StatusBar1.text(), "Finished!");
    // ContentLength holds the last download's length, beta's 10 bytes.
    EXPECT_EQ(form().ContentLength, 10);
    // The second progress bar counts files: its maximum is the outdated count, and both downloads
    // moved it to the end.
    EXPECT_EQ(form().ProgressBar2.max(), 2);
    EXPECT_EQ(form().ProgressBar2.position(), 2);
    EXPECT_TRUE(form().Button1.enabled());
    EXPECT_TRUE(app::MainForm->BitBtn1.enabled());
    EXPECT_EQ(app::MainForm->BitBtn1.caption(), "Check for updates");
    // Timer2 is back on only after the check ends; the preparation had turned it off.
    EXPECT_TRUE(form().Timer2.enabled());
    EXPECT_THAT(partialFiles(), IsEmpty());
    // The refresh ran: the table lists the new local manifest.
    EXPECT_EQ(app::MainForm->SupportedDevodazirs,
              (std::vector<std::string>{"alpha", "beta", "gamma"}));

    // The stored manifest now equals the server's, so a second check finds nothing outdated and
    // the request counts below stay at one.
    prepareAndWait();
    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...", "Outdated files: 0",
                                   "No updates available. Please check again in the future."));
    EXPECT_EQ(server.requestCount("/files/alpha"), 1u);
    EXPECT_EQ(server.requestCount("/files/beta"), 1u);
    EXPECT_EQ(server.requestCount("/files/gamma"), 0u);
    EXPECT_EQ(form().lastOutcome, Outcome::Completed);
}

// The server sees one manifest request and one blocklist request, each with its own agent string.
TEST_F(CheckTest, RequestsCarryTheirAgentsAndTheManifestBypassesCaches) {
    serve({{"alpha", 2, "list"}});
    writeLocalManifest({{"alpha", 1}});
    select({"alpha"});
    prepareAndWait();

    const auto requests = server.requests();
    // Exactly two requests: the manifest, then alpha, in that order.
    ASSERT_EQ(requests.size(), 2u);
    const auto& manifest = requests[0];
    EXPECT_EQ(manifest.method, "GET");
    EXPECT_EQ(manifest.path, "/blocklists/versions.zusf");
    EXPECT_EQ(manifest.version, "HTTP/1.0");
    EXPECT_EQ(manifest.header("User-Agent"), "Zo Daraziz");
    EXPECT_EQ(manifest.header("Accept"), "*/*");
    EXPECT_EQ(manifest.header("Pragma"), "no-cache");
    EXPECT_EQ(manifest.header("Cache-Control"), "no-cache");
    EXPECT_FALSE(manifest.header("Referer"));
    EXPECT_FALSE(manifest.header("Authorization"));
    // The blocklist request carries a different User-Agent from the manifest's and also no
    // Referer.
    const auto& blocklist = requests[1];
    EXPECT_EQ(blocklist.path, "/files/alpha");
    EXPECT_EQ(blocklist.header("User-Agent"), "Fast Download");
    EXPECT_FALSE(blocklist.header("Referer"));
}

// A preparation and a start in one dispatch still make a single manifest request, though each of
// them logs the token line.
TEST_F(CheckTest, APreparationFollowedByAStartFetchesOnceAndLogsTheStartTwice) {
    serve({});
    writeLocalManifest({});
    harness.app.dispatch([this] {
        form().FormShow();
        form().Button1Click();
    });
    waitForCheck();
    EXPECT_EQ(manifestRequests(), 1u);
    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...",
                                   "Downloaded update token...", "Outdated files: 0",
                                   "No updates available. Please check again in the future."));

    // A start followed by a preparation: the preparation clears the first start's line.
    harness.app.dispatch([this] {
        // Reversed order: the start logs its line first and the preparation then clears the log;
        // the count below is cumulative, so this run also made one request.
        form().Button1Click();
        form().FormShow();
    });
    waitForCheck();
    EXPECT_EQ(manifestRequests(), 2u);
    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...", "Outdated files: 0",
                                   "No updates available. Please check again in the future."));
}

// No local manifest is written: this is the first check ever on the folder.
TEST_F(CheckTest, FirstCheckEverShowsTheBalloonFetchesNothingAndStoresTheManifest) {
    serve({{"alpha", 3, "a"}, {"beta", 4, "b"}});
    select({"alpha", "beta"});
    // Both blocklists are selected, yet none is fetched on the first check; only the server's
    // manifest is stored.
    prepareAndWait();

    ASSERT_EQ(backend().balloons().size(), 1u);
    const auto& balloon = backend().balloons()[0];
    EXPECT_EQ(balloon.title, "Zu Rodidaziz Uzovavu");
    EXPECT_EQ(balloon.text, kBalloonText);
    EXPECT_EQ(balloon.icon, ui::BalloonIcon::Info);
    // The balloon stays for 10000 ms, ten seconds.
    EXPECT_EQ(balloon.timeoutMs, 10000u);
    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...", "Outdated files: 0",
                                   "No updates available. Please check again in the future."));
    EXPECT_EQ(server.requestCount("/files/alpha"), 0u);
    EXPECT_EQ(folder.read("versions.zusf"),
              manifest({{"alpha", 3}, {"beta", 4}}, server.url("/files/")));
}

// The server lists two sections and the local manifest one.
TEST_F(CheckTest, ABlocklistNewOnTheServerIsFetchedByTheNextCheckOnceSelected) {
    serve({{"alpha", 1, "a"}, {"fresh", 1, "new list"}});
    writeLocalManifest({{"alpha", 1}});
    folder.write("blocklists/alpha", "a");
    select({"alpha", "fresh"});

    prepareAndWait();
    // More sections on the server than in the local manifest bring the balloon, and the new list
    // is not fetched yet.
    EXPECT_EQ(backend().balloons().size(), 1u);
    EXPECT_EQ(server.requestCount("/files/fresh"), 0u);
    EXPECT_FALSE(folder.exists("blocklists/fresh"));

    // The stored manifest now lists fresh, but its file is missing, so fresh counts as outdated
    // and is fetched.
    prepareAndWait();
    EXPECT_EQ(backend().balloons().size(), 1u);  // the same number of sections now
    EXPECT_EQ(folder.read("blocklists/fresh"), "new list");
}

// The local manifest has three sections and the server two, so the walk goes over the server's
// names.
TEST_F(CheckTest, WithABlocklistRemovedFromTheServerTheWalkLogsEachDownloadedName) {
    serve({{"alpha", 7, "seven"}, {"beta", 2, "b"}});
    writeLocalManifest({{"alpha", 6}, {"gone", 1}, {"beta", 2}});
    folder.write("blocklists/beta", "b");
    select({"alpha", "beta", "gone"});

    prepareAndWait();
    const std::string base = server.url("/files/");
    // For each walked name the log gets its address, then the name with the local build, then with
    // the server's build: alpha6 then alpha7; gone, absent from the server, gets no lines.
    EXPECT_THAT(log(),
                ElementsAre("Update log:", "Downloaded update token...", base + "alpha", "alpha6",
                            "alpha7", base + "beta", "beta2", "beta2", "Outdated files: 1",
                            kSeparator, "Downloading file alpha", "Downloading started...",
                            "5 bytes downloaded!", "", "Update sucessfully performed!"));
    // Fewer sections on the server than locally bring no balloon.
    EXPECT_TRUE(backend().balloons().empty());
}

// Same number of sections on both sides, six, so the local names are walked.
TEST_F(CheckTest, OutdatedMeansANewerBuildOrAMissingFileAndOnlySelectedOnesAreFetched) {
    serve({{"newer", 5, "n"},
           {"same", 5, "s"},
           {"older", 4, "o"},
           {"deleted", 5, "d"},
           {"unselected", 9, "u"},
           {"CaseName", 6, "c"}});
    // older's local build 5 is above the server's 4 and is not fetched; deleted has the same build
    // on both sides but no file, which makes it outdated.
    writeLocalManifest({{"newer", 4},
                        {"same", 5},
                        {"older", 5},
                        {"deleted", 5},
                        {"unselected", 1},
                        {"casename", 5}});
    // Every file but deleted's exists, so only the missing-file rule can fetch deleted.
    for (const char* name : {"newer", "same", "older", "unselected", "CaseName"}) {
        folder.write(std::string("blocklists/") + name, "kept");
    }
    // Names match without regard to case, in the manifests and in the selection.
    folder.write("settings.dat",
                 "[security]\r\nnewer=1\r\nsame=1\r\nolder=1\r\ndeleted=1\r\nunselected=0\r\n"
                 "casename=1\r\n");

    // Expected fetches: newer (newer build) and deleted (missing file), plus casename; same and
    // older are current, unselected is off.
    prepareAndWait();
    EXPECT_EQ(server.requestCount("/files/newer"), 1u);
    EXPECT_EQ(server.requestCount("/files/same"), 0u);
    EXPECT_EQ(server.requestCount("/files/older"), 0u);
    EXPECT_EQ(server.requestCount("/files/deleted"), 1u);
    EXPECT_EQ(server.requestCount("/files/unselected"), 0u);
    // The local name is walked: the address comes from the server's section CaseName and
    // the file is stored under the walked name.
    EXPECT_EQ(server.requestCount("/files/CaseName"), 1u);
    EXPECT_EQ(folder.read("blocklists/casename"), "c");
    EXPECT_EQ(folder.read("blocklists/deleted"), "d");
    EXPECT_EQ(folder.read("blocklists/same"), "kept");
    EXPECT_EQ(folder.read("blocklists/unselected"), "kept");
}

// A manifest that names a blocklist more than once (a hostile one may do so millions of
// times) still fetches its file once.
TEST_F(CheckTest, ANameListedTwiceIsFetchedOnce) {
    // As many sections on the server as in the local manifest: the local names are walked.
    serve({{"twice", 3, "t"}, {"other", 3, "o"}, {"new", 1, "n"}, {"newer", 1, "n"}});
    // Four section headers, matching the server's four; twice has no file and so is outdated,
    // while other's build 3 equals the server's and its file exists.
    folder.write("versions.zusf",
                 "[twice]\r\nversion=1\r\n[twice]\r\nversion=1\r\n[twice]\r\n[other]\r\n"
                 "version=3\r\n");
    folder.write("blocklists/other", "o");
    select({"twice", "other"});

    prepareAndWait();
    EXPECT_EQ(server.requestCount("/files/twice"), 1u);
    EXPECT_EQ(server.requestCount("/files/other"), 0u);
    EXPECT_EQ(folder.read("blocklists/twice"), "t");
    // The repeated name counts once among the outdated files.
    EXPECT_THAT(log(), Contains("Outdated files: 1"));
}

// Each name holds a path separator, a drive colon or only dots; none of them may become a file
// name under blocklists.
TEST_F(CheckTest, NamesThatAreNotPlainFileNamesAreSkippedWithoutATrace) {
    const std::vector<std::string> hostile = {
        "../escape", "sub/dir", "back\\slash", "c:colon", "..", "...", "."};
    // One plain name at build 2 plus seven hostile ones at build 9.
    std::vector<Entry> remote = {{"good", 2, "fine"}};
    for (const std::string& name : hostile) remote.push_back({name, 9, "evil"});
    serve(remote);
    // More local sections than remote ones: the downloaded names are walked and logged.
    std::vector<Entry> local = remote;
    // All local builds are 1 and extra is added: nine local sections against eight on the server,
    // so the server's names are walked.
    for (Entry& entry : local) entry.version = 1;
    local.push_back({"extra", 1});
    writeLocalManifest(local);
    std::vector<std::string> selected = {"good"};
    selected.insert(selected.end(), hostile.begin(), hostile.end());
    select(selected);

    prepareAndWait();
    const std::string base = server.url("/files/");
    // Only good appears in the walk lines and the count: the hostile names leave no log line.
    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...", base + "good",
                                   "good1", "good2", "Outdated files: 1", kSeparator,
                                   "Downloading file good", "Downloading started...",
                                   "4 bytes downloaded!", "", "Update sucessfully performed!"));
    // Two requests, the manifest and good: no hostile address was asked for.
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_THAT(folder.list("blocklists"), ElementsAre("good"));
    // The folder holds only these entries, so no file was written outside blocklists or under an
    // odd name.
    EXPECT_THAT(folder.list(), ElementsAre(".zr-check.lock", "blocklists", "settings.dat", "temp",
                                           "versions.zusf"));
}

}  // namespace
}  // namespace zr::update::test
