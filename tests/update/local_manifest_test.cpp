// What a check leaves as the local manifest when not everything went well, and answers
// that are not what they claim: an empty blocklist, a manifest without a section, and
// manifest sections named like settings.

#include <gmock/gmock.h>

#include <functional>

#include "app/main_form.h"
#include "platform/files.h"
#include "update_fixture.h"

namespace zr::update::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using zr::test::FaultRoute;
using Outcome = TForm4::CheckOutcome;

// The expected logs show this line of 62 dashes before each blocklist's download lines.
const std::string kSeparator(62, '-');

// The rows of the main window's table as "name|build|status".
std::vector<std::string> tableRows() {
    std::vector<std::string> rows;
    const ui::ListView& table = app::MainForm->ListView1;
    // Reads the rows in table order; subItem(0) is the build column and subItem(1) the status, so
    // a row reads like "alpha|2-- [ 2 ]|OK".
    for (int i = 0; i < table.count(); ++i) {
        const ui::ListItem& item = table.item(i);
        rows.push_back(item.caption() + "|" + item.subItem(0) + "|" + item.subItem(1));
    }
    return rows;
}

// Only gives the local-manifest tests a suite name of their own; the setup is UpdateTest's as it
// stands.
class LocalManifestTest : public UpdateTest {};

// One check, four selected blocklists: one fetched, one failed with its previous file
// there, one failed without a file, one gone from the server (the address "ERROR") whose
// file is missing. The new local manifest is the server's, but for the two failures still
// on the server, which record what is on disk; the name gone from the server is gone.
TEST_F(LocalManifestTest, APartialFailureKeepsTheNewsAndOnlyTheFailuresAreFetchedAgain) {
    const std::string files = server.url("/files/");
    // "fresh" is on the server only, so it is neither outdated nor selected; "gone" is selected
    // and in the old local manifest but absent here.
    const std::string remote = "[kept]\r\nversion=2\r\nurl=" + files + "kept\r\n" +  //
                               "[missing]\r\nversion=2\r\nurl=" + files + "missing\r\n" +
                               "[fine]\r\nversion=2\r\nurl=" + files + "fine\r\n" +  //
                               "[fresh]\r\nversion=1\r\nurl=" + files + "fresh\r\n";
    server.route("/blocklists/versions.zusf", FaultRoute::text(remote));
    server.route("/files/kept", FaultRoute::page(404));
    server.route("/files/missing", FaultRoute::page(500));
    server.route("/files/fine", FaultRoute::text("fine list"));
    // The "note=old" line shows that a failed blocklist whose old file is on disk keeps its old
    // section whole.
    folder.write("versions.zusf",
                 "[kept]\r\nversion=1\r\nnote=old\r\n[missing]\r\nversion=1\r\n"
                 "[gone]\r\nversion=1\r\n[fine]\r\nversion=1\r\n");
    folder.write("blocklists/kept", "old kept list");
    select({"kept", "missing", "gone", "fine"});

    prepareAndWait();

    // "gone" is still counted as outdated and tried, then fails on the address "ERROR", which
    // makes three failures of four.
    EXPECT_THAT(
        log(), ElementsAre(
                   "Update log:", "Downloaded update token...", "Outdated files: 4", kSeparator,
                   "Downloading file kept",
                   "Downloading file kept failed: the server answered "
                   "404 Not Found",
                   kSeparator, "Downloading file missing",
                   "Downloading file missing failed: the server answered 500 Internal Server "
                   "Error",
                   kSeparator, "Downloading file gone",
                   "Downloading file gone failed: \"ERROR\" is not a valid web address", kSeparator,
                   "Downloading file fine", "Downloading started...", "9 bytes downloaded!", "",
                   "Update finished with errors: 3 of 4 files could not be downloaded."));
    // Traced: kept keeps its old section because its file is on disk; missing keeps only the
    // server's url and loses its version because it has no file; gone is dropped; fine and fresh
    // come from the server.
    EXPECT_EQ(folder.read("versions.zusf"),
              "[kept]\r\nversion=1\r\nnote=old\r\n"
              "[missing]\r\nurl=" +
                  files + "missing\r\n" + "[fine]\r\nversion=2\r\nurl=" + files + "fine\r\n" +
                  "[fresh]\r\nversion=1\r\nurl=" + files + "fresh\r\n");
    // The 404 answer's body does not replace the previous file.
    EXPECT_EQ(folder.read("blocklists/kept"), "old kept list");
    EXPECT_EQ(form().lastOutcome, Outcome::FinishedWithErrors);
    EXPECT_EQ(form().StatusBar1.text(), "Finished with errors!");
    // The blocklist new on the server reached the table at once.
    EXPECT_THAT(app::MainForm->SupportedDevodazirs,
                ElementsAre("kept", "missing", "fine", "fresh"));

    // The server is healthy again: the failures alone are fetched, and the check ends.
    server.route("/files/kept", FaultRoute::text("new kept list"));
    server.route("/files/missing", FaultRoute::text("new missing list"));
    prepareAndWait();
    EXPECT_EQ(form().lastOutcome, Outcome::Completed);
    // Only kept (version 1 below 2) and missing (no version) are outdated now; 13 and 16 are the
    // byte lengths of "new kept list" and "new missing list".
    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...", "Outdated files: 2",
                                   kSeparator, "Downloading file kept", "Downloading started...",
                                   "13 bytes downloaded!", kSeparator, "Downloading file missing",
                                   "Downloading started...", "16 bytes downloaded!", "",
                                   "Update sucessfully performed!"));
    // With both fetched, the local manifest is now the server's, byte for byte.
    EXPECT_EQ(folder.read("versions.zusf"), remote);
    // One request over both checks: fine was current in the second.
    EXPECT_EQ(server.requestCount("/files/fine"), 1u);
    EXPECT_TRUE(backend().balloons().empty());
}

// The program ends during the first of two downloads: the one cancelled keeps its previous
// file and entry, the one never tried has no file and so no build.
TEST_F(LocalManifestTest, BlocklistsLeftOutBecauseTheProgramEndsCountAsFailed) {
    const std::string files = server.url("/files/");
    // 300 KiB that stall after 64 KiB, so the download of a is still running when the program
    // ends.
    FaultRoute slow = FaultRoute::generated(300 * 1024);
    slow.stallAtByte = 64 * 1024;
    server.route("/blocklists/versions.zusf",
                 FaultRoute::text("[a]\r\nversion=2\r\nurl=" + files +
                                  "a\r\n[b]\r\nversion=2\r\nurl=" + files + "b\r\n"));
    server.route("/files/a", slow);
    server.route("/files/b", FaultRoute::text("b list"));
    folder.write("versions.zusf", "[a]\r\nversion=1\r\n[b]\r\nversion=1\r\n");
    folder.write("blocklists/a", "old a");
    select({"a", "b"});
    // The progress bar moving means a's bytes are arriving, and the program is told to end at that
    // point.
    backend().when([this] { return form().ProgressBar1.position() > 0; },
                   [this] { harness.app.terminate(); });

    prepareAndWait();

    const std::vector<std::string> lines = log();
    EXPECT_THAT(lines, Contains("The remaining files were not downloaded: the program is ending."));
    EXPECT_EQ(lines.back(), "Update finished with errors: 2 of 2 files could not be downloaded.");
    // a keeps its version=1 entry because "old a" stays; b was never fetched, so it has no file
    // and gets only the server's url.
    EXPECT_EQ(folder.read("versions.zusf"), "[a]\r\nversion=1\r\n[b]\r\nurl=" + files + "b\r\n");
    EXPECT_EQ(folder.read("blocklists/a"), "old a");
    EXPECT_EQ(server.requestCount("/files/b"), 0u);
}

// The downloaded manifest disappears while a blocklist is fetched (the window's Close
// button deletes it): nothing can be copied, and the check does not claim success.
TEST_F(LocalManifestTest, SuccessIsClaimedOnlyWhenTheLocalManifestWasReplaced) {
    const std::string oldManifest = "[a]\r\nversion=1\r\n";
    FaultRoute list = FaultRoute::text("a list");
    // The hook runs at the start of the blocklist's answer, so the downloaded manifest is gone
    // before the list has arrived.
    list.hookAt = 0;
    list.hook = [this] { platform::deleteFile(folder.path() + "temp/versions.zusf"); };
    server.route("/blocklists/versions.zusf",
                 FaultRoute::text("[a]\r\nversion=2\r\nurl=" + server.url("/files/a") + "\r\n"));
    server.route("/files/a", list);
    folder.write("versions.zusf", oldManifest);
    select({"a"});

    prepareAndWait();

    const std::vector<std::string> lines = log();
    // The last three lines are the blank line, the failed save and the result line.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "");
    EXPECT_THAT(lines[lines.size() - 2], StartsWith("The update token could not be saved: "));
    EXPECT_EQ(lines.back(), "Update finished with errors.");
    EXPECT_THAT(lines, Not(Contains("Update sucessfully performed!")));
    EXPECT_EQ(form().lastOutcome, Outcome::FinishedWithErrors);
    // The blocklist itself was stored, but the local manifest keeps the old version.
    EXPECT_EQ(folder.read("versions.zusf"), oldManifest);
    EXPECT_EQ(folder.read("blocklists/a"), "a list");
}

// name becomes the suffix of the test's name; route is a factory, so each test builds a FaultRoute
// of its own.
struct EmptyAnswer {
    const char* name;
    std::function<FaultRoute()> route;
};

// Three answers without a byte: a 200 with a length of zero, a 204, and an answer with no length
// that closes before any body.
const EmptyAnswer kEmptyAnswers[] = {
    {"OkOfLengthZero", [] { return FaultRoute::text(""); }},
    {"NoContent",
     [] {
         FaultRoute route = FaultRoute::text("");
         route.status = 204;
         return route;
     }},
    {"ClosedWithoutABody",
     [] {
         FaultRoute route = FaultRoute::text("");
         route.length = FaultRoute::Length::Missing;
         return route;
     }},
};

class EmptyBlocklistTest : public UpdateTest, public ::testing::WithParamInterface<EmptyAnswer> {};

TEST_P(EmptyBlocklistTest, IsAFailureAndThePreviousFileStays) {
    server.route(
        "/blocklists/versions.zusf",
        FaultRoute::text("[list]\r\nversion=2\r\nurl=" + server.url("/files/list") + "\r\n"));
    server.route("/files/list", GetParam().route());
    folder.write("versions.zusf", "[list]\r\nversion=1\r\n");
    folder.write("blocklists/list", "the previous list");
    select({"list"});

    prepareAndWait();

    EXPECT_THAT(log(), Contains("Downloading file list failed: the server sent an empty file"));
    EXPECT_EQ(form().lastOutcome, Outcome::FinishedWithErrors);
    EXPECT_EQ(folder.read("blocklists/list"), "the previous list");
    // The listing shows that a failed empty download leaves no extra file beside the previous one.
    EXPECT_THAT(folder.list("blocklists"), ElementsAre("list"));
    // The section keeps version=1, so the list stays outdated.
    EXPECT_EQ(folder.read("versions.zusf"), "[list]\r\nversion=1\r\n");
}

// Each instance is named by its name field, for example ".../NoContent".
INSTANTIATE_TEST_SUITE_P(Answers, EmptyBlocklistTest, ::testing::ValuesIn(kEmptyAnswers),
                         [](const auto& param) { return std::string(param.param.name); });

struct SectionlessManifest {
    const char* name;
    std::string body;
};

// None of these has a named section: nothing, an HTML page, only blank lines and a ";" comment,
// entries before any header, and a header with an empty name.
const SectionlessManifest kSectionlessManifests[] = {
    {"Empty", ""},
    {"CaptivePortal",
     "<!DOCTYPE html>\r\n<html><head><title>Sign in</title></head>\r\n"
     "<body><form action=\"/login\">Accept the terms = continue</form></body></html>\r\n"},
    {"LineBreaksAndComments", "\r\n\r\n; nothing here\r\n\n"},
    {"EntriesWithoutASection", "version=201203231\r\nurl=http://127.0.0.1/x\r\n"},
    {"AHeaderWithoutAName", "[]\r\nversion=1\r\n"},
};

class SectionlessManifestTest : public UpdateTest,
                                public ::testing::WithParamInterface<SectionlessManifest> {};

TEST_P(SectionlessManifestTest, TakesTheErrorPathAndTheLocalManifestStays) {
    const std::string oldManifest = "[alpha]\r\nversion=1\r\n";
    // Served as text/html, as a page answering in place of the server would be.
    server.route("/blocklists/versions.zusf", FaultRoute::text(GetParam().body, "text/html"));
    folder.write("versions.zusf", oldManifest);
    folder.write("blocklists/alpha", "a");
    select({"alpha"});

    prepareAndWait();

    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...",
                                   "An error has occured: could connect to web server!",
                                   "Reason: the server sent no update token (the answer names no "
                                   "blocklist)"));
    EXPECT_EQ(form().lastOutcome, Outcome::ManifestFailed);
    // As after a failed fetch: the window's button is back, the main window's stays off, and the
    // window's closing countdown does not run.
    EXPECT_TRUE(form().Button1.enabled());
    EXPECT_FALSE(app::MainForm->BitBtn1.enabled());
    EXPECT_FALSE(form().Timer2.enabled());
    EXPECT_EQ(folder.read("versions.zusf"), oldManifest);
    // The downloaded answer is not left in the temp folder.
    EXPECT_FALSE(folder.exists("temp/versions.zusf"));
    EXPECT_EQ(folder.read("blocklists/alpha"), "a");
}

INSTANTIATE_TEST_SUITE_P(Answers, SectionlessManifestTest,
                         ::testing::ValuesIn(kSectionlessManifests),
                         [](const auto& param) { return std::string(param.param.name); });

// Sections named like the settings of section security share their keys: "interval=5"
// is not a selection, and a file of that name is no blocklist of ours.
TEST_F(LocalManifestTest, SectionsNamedLikeSettingsAreNeverFetchedAndListedAsUnused) {
    // The section names differ in case from the keys in settings.dat ("Interval" and "interval",
    // "last update" and "Last Update"), and they are still treated as settings.
    serve({{"Interval", 2, "i"}, {"last update", 2, "l"}, {"alpha", 2, "a"}});
    writeLocalManifest({{"Interval", 1}, {"last update", 1}, {"alpha", 1}});
    folder.write("settings.dat", "[security]\r\ninterval=5\r\nLast Update=1\r\nalpha=1\r\n");
    // A file named like a setting, which the check must neither fetch over nor treat as a list.
    folder.write("blocklists/interval", "not ours");

    startAndWait();

    // Only alpha is outdated and fetched; its one byte is "a".
    EXPECT_THAT(log(), ElementsAre("Update log", "Downloaded update token...", "Outdated files: 1",
                                   kSeparator, "Downloading file alpha", "Downloading started...",
                                   "1 bytes downloaded!", "", "Update sucessfully performed!"));
    EXPECT_EQ(server.requestCount("/files/Interval"), 0u);
    EXPECT_EQ(server.requestCount("/files/last update"), 0u);
    EXPECT_EQ(folder.read("blocklists/interval"), "not ours");
    // All three rows show the server's build; only alpha is in use, and the two sections named
    // like settings are Unused.
    EXPECT_THAT(tableRows(), UnorderedElementsAre("alpha|2-- [ 2 ]|OK", "Interval|2-- [ 2 ]|Unused",
                                                  "last update|2-- [ 2 ]|Unused"));
}

}  // namespace
}  // namespace zr::update::test
