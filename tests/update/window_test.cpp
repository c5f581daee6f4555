// The update window: its design, the countdown, the log click, Close, saving the log, and
// what the user and the timers may do while a check is downloading.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/main_form.h"
#include "update_fixture.h"

namespace zr::update::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zr::test::FaultRoute;
using Outcome = TForm4::CheckOutcome;

// A path that cannot be opened gives an empty string, because the stream fails and nothing is
// copied.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
}

class WindowTest : public UpdateTest {
  protected:
    // Shows the window (which starts a check) and waits for the check to end.
    void showAndWait() {
        // show() rather than FormShow(), so the check starts the way it does when the user opens
        // the window.
        harness.app.dispatch([this] { form().show(); });
        waitForCheck();
    }
    // The exact call the recording shell must see when the temp folder is moved to the trash.
    std::string trashCall() const { return "trash " + folder.path() + "temp"; }
};

TEST_F(WindowTest, DesignMatchesTheLayout) {
    const TForm4& f = form();
    EXPECT_EQ(f.caption(), "Update log");
    EXPECT_EQ(f.clientWidth(), 428);
    EXPECT_EQ(f.clientHeight(), 287);
    EXPECT_EQ(f.borderStyle(), ui::BorderStyle::Single);
    EXPECT_EQ(f.borderIcons(), (ui::BorderIcons{true, false, false}));
    EXPECT_EQ(f.position(), ui::FormPosition::ScreenCenter);
    EXPECT_EQ(f.font().family, "Tahoma");
    EXPECT_EQ(f.font().pixelSize, 11);
    EXPECT_EQ(f.popupMenu(), &f.PopupMenu1);

    EXPECT_EQ(f.Memo1.geometry(), (ui::Rect{0, 0, 428, 121}));
    EXPECT_TRUE(f.Memo1.readOnly());
    EXPECT_TRUE(f.Memo1.verticalScrollBar());
    EXPECT_FALSE(f.Memo1.wordWrap());
    EXPECT_THAT(f.Memo1.lines(), ElementsAre("Update log"));
    EXPECT_EQ(f.Memo1.popupMenu(), &f.PopupMenu1);

    EXPECT_EQ(f.Button1.geometry(), (ui::Rect{8, 127, 113, 25}));
    EXPECT_EQ(f.Button1.caption(), "Check for updates");
    EXPECT_EQ(f.Button2.geometry(), (ui::Rect{354, 127, 66, 25}));
    EXPECT_EQ(f.Button2.caption(), "Close");
    EXPECT_EQ(f.Label1.geometry().left, 86);
    EXPECT_EQ(f.Label1.geometry().top, 162);
    EXPECT_EQ(f.Label1.caption(), "Label1");
    EXPECT_TRUE(f.Label1.font().bold);
    EXPECT_EQ(f.Label4.geometry().left, 8);
    EXPECT_EQ(f.Label4.geometry().top, 185);
    EXPECT_EQ(f.Label4.caption(), "Current progress:");
    EXPECT_EQ(f.ProgressBar1.geometry(), (ui::Rect{8, 204, 412, 17}));
    EXPECT_TRUE(f.ProgressBar1.smooth());
    EXPECT_EQ(f.Label3.geometry().left, 8);
    EXPECT_EQ(f.Label3.geometry().top, 227);
    EXPECT_EQ(f.Label3.caption(), "Overall progress:");
    EXPECT_EQ(f.ProgressBar2.geometry(), (ui::Rect{8, 246, 412, 17}));
    EXPECT_TRUE(f.ProgressBar2.smooth());
    EXPECT_EQ(f.StatusBar1.geometry(), (ui::Rect{0, 268, 428, 19}));

    EXPECT_FALSE(f.Timer2.enabled());
    // The design interval is 1 ms, which makes the first countdown show its text almost at once.
    EXPECT_EQ(f.Timer2.interval(), 1u);
    ASSERT_NE(f.Savelogfile1, nullptr);
    EXPECT_EQ(f.Savelogfile1->caption(), "Save log file");
    ASSERT_EQ(f.PopupMenu1.items().size(), 1u);
    EXPECT_EQ(f.SaveDialog1.title, "Save log");
    EXPECT_EQ(f.SaveDialog1.fileName, "update.log");
    EXPECT_EQ(f.SaveDialog1.defaultExt, "*.log");
    EXPECT_EQ(f.SaveDialog1.filter, "");
    EXPECT_TRUE(f.SaveDialog1.hideReadOnly);
    EXPECT_TRUE(f.SaveDialog1.extensionDifferent);
    EXPECT_TRUE(f.SaveDialog1.enableSizing);
    EXPECT_EQ(f.HTTPGet1.Agent, "Zo Daraziz");
    EXPECT_EQ(f.HTTPGet1.AcceptTypes, "*/*");
    EXPECT_FALSE(f.HTTPGet1.UseCache);
}

TEST_F(WindowTest, TheFirstCountdownShowsFiveAtOnceLaterOnesAfterASecond) {
    serve({});
    writeLocalManifest({});
    showAndWait();
    ASSERT_TRUE(form().visible());
    ASSERT_TRUE(form().Timer2.enabled());

    // With a 1 ms interval, one millisecond fires one tick, and that tick shows 5.
    backend().advance(1);
    EXPECT_EQ(form().Label1.caption(), "Window will be closed automatically in 5 seconds");
    // Each further second lowers the number by one, from 4 down to 1, with the window still
    // visible and nothing trashed yet.
    for (int left = 4; left >= 1; --left) {
        backend().advance(1000);
        EXPECT_EQ(form().Label1.caption(),
                  "Window will be closed automatically in " + std::to_string(left) + " seconds");
        EXPECT_TRUE(form().visible());
    }
    EXPECT_TRUE(shell.calls.empty());
    // The sixth tick reaches 0, which hides the window and sends temp to the trash.
    backend().advance(1000);
    EXPECT_EQ(form().Label1.caption(), "Window will be closed automatically in 0 seconds");
    EXPECT_FALSE(form().visible());
    EXPECT_THAT(shell.calls, ElementsAre(trashCall()));
    // temp/ with the downloaded manifest has left the application folder for the Trash.
    EXPECT_FALSE(folder.exists("temp"));
#ifndef _WIN32
    // (On Windows it went to the system's recycle bin, which a test does not look into.)
    EXPECT_TRUE(std::filesystem::exists(folder.dataHome() / "Trash/files/temp/versions.zusf"));
#endif

    // The period stays 1000 ms: the next countdown shows its first text after a second.
    showAndWait();
    // Right after the second check, the label is empty because the first tick now needs the full
    // 1000 ms.
    EXPECT_EQ(form().Label1.caption(), "");
    backend().advance(999);
    EXPECT_EQ(form().Label1.caption(), "");
    backend().advance(1);
    EXPECT_EQ(form().Label1.caption(), "Window will be closed automatically in 5 seconds");
    // Five more ticks, at 2000 to 6000 ms, reach 0, which adds the second trash call.
    backend().advance(5000);
    EXPECT_FALSE(form().visible());
    EXPECT_EQ(shell.calls.size(), 2u);
}

TEST_F(WindowTest, AClickInTheLogStopsTheCountdownOnlyWhenItHoldsMoreThanThreeLines) {
    serve({});
    writeLocalManifest({});
    showAndWait();
    backend().advance(1);
    // A finished check leaves four log lines, more than the threshold, before the test rewrites
    // the log.
    ASSERT_EQ(log().size(), 4u);

    // With exactly three lines, the click leaves the timer running and the text unchanged.
    form().Memo1.setLines({"one", "two", "three"});
    ASSERT_TRUE(harness.user.click(form().Memo1));
    EXPECT_TRUE(form().Timer2.enabled());
    EXPECT_EQ(form().Label1.caption(), "Window will be closed automatically in 5 seconds");

    // A fourth line crosses the threshold, so the click stops the timer and blanks the label.
    // After ten seconds the window is still open and nothing was trashed.
    form().Memo1.addLine("four");
    ASSERT_TRUE(harness.user.click(form().Memo1));
    EXPECT_FALSE(form().Timer2.enabled());
    EXPECT_EQ(form().Label1.caption(), "");
    backend().advance(10000);
    EXPECT_TRUE(form().visible());
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(WindowTest, CloseRemovesTheDownloadedManifestAndTheCountdownStillRunsOut) {
    serve({});
    writeLocalManifest({});
    showAndWait();
    ASSERT_TRUE(folder.exists("temp/versions.zusf"));
    // Close hides the window and deletes temp at once, yet the timer keeps running. Six seconds
    // later the countdown has still made its single trash call.
    ASSERT_TRUE(harness.user.click(form().Button2));
    EXPECT_FALSE(form().visible());
    EXPECT_FALSE(folder.exists("temp"));
    EXPECT_TRUE(form().Timer2.enabled());
    backend().advance(6000);
    EXPECT_THAT(shell.calls, ElementsAre(trashCall()));
}

TEST_F(WindowTest, TheCloseBoxOnlyClosesTheWindow) {
    serve({});
    writeLocalManifest({});
    showAndWait();
    // The title bar's close box only hides the window; the downloaded manifest stays in temp.
    ASSERT_TRUE(harness.user.closeBox(form()));
    EXPECT_FALSE(form().visible());
    EXPECT_TRUE(folder.exists("temp/versions.zusf"));
}

TEST_F(WindowTest, AFailedManifestFetchLeavesTheWindowOpenWithoutACountdown) {
    // With the manifest unavailable, the check fails and never starts a countdown, so the label
    // stays blank and nothing is trashed.
    server.route("/blocklists/versions.zusf", FaultRoute::page(404));
    writeLocalManifest({});
    showAndWait();
    backend().advance(30000);  // before the main window's first automatic check
    EXPECT_TRUE(form().visible());
    EXPECT_EQ(form().Label1.caption(), "");
    EXPECT_TRUE(shell.calls.empty());
}

TEST_F(WindowTest, SavingTheLogWritesTheBannerAndEveryLineWithCrLf) {
    serve({});
    writeLocalManifest({});
    showAndWait();
    const std::string target = folder.root().string() + "/saved.log";
    // The 5000 'z' bytes must be gone from the result, which shows that the save truncates the
    // file instead of appending to it.
    std::ofstream(target) << std::string(5000, 'z');  // replaced without asking
    backend().answerSaveDialogs([&](const ui::SaveDialog&) { return target; });
    // The last line is empty. Every line ends with CRLF, so it becomes a bare "\r\n" in the file.
    form().Memo1.setLines({"Update log:", "Downloaded update token...", ""});

    ASSERT_TRUE(harness.user.click(*form().Savelogfile1));
    ASSERT_EQ(backend().saveDialogs().size(), 1u);
    EXPECT_EQ(backend().saveDialogs()[0].title, "Save log");
    EXPECT_EQ(backend().saveDialogs()[0].fileName, "update.log");
    // The banner's title is the one the fixture sets. The version is read from the record that
    // this test program carries.
    EXPECT_EQ(readFile(target),
              "**************************\r\n"
              "*  Zu Rodidaziz Uzovavu  *\r\n"
              "*  Version: 1.1.0.0      *\r\n"
              "**************************\r\n"
              "Update log:\r\n"
              "Downloaded update token...\r\n"
              "\r\n");

    // An empty log still writes the four banner lines and nothing after them.
    form().Memo1.clear();
    ASSERT_TRUE(harness.user.click(*form().Savelogfile1));
    EXPECT_EQ(readFile(target),
              "**************************\r\n*  Zu Rodidaziz Uzovavu  *\r\n"
              "*  Version: 1.1.0.0      *\r\n**************************\r\n");
}

TEST_F(WindowTest, AFileThatCannotBeCreatedIsAnErrorNamingItAndNothingIsWritten) {
    const std::string target = folder.root().string() + "/missing/saved.log";
    backend().answerSaveDialogs([&](const ui::SaveDialog&) { return target; });
    harness.app.dispatch([this] { form().show(); });
    waitForCheck();
    // Counts the boxes the check itself raised, so that only the save's own box is compared
    // afterwards.
    const std::size_t boxesBefore = backend().boxes().size();

    ASSERT_TRUE(harness.user.click(*form().Savelogfile1));
    ASSERT_EQ(backend().boxes().size(), boxesBefore + 1);
    const auto& box = backend().boxes().back().spec;
    EXPECT_EQ(box.caption, "Zu Rodidaziz Uzovavu");
    EXPECT_EQ(box.type, ui::MessageType::Error);
    // The error names the full path and the system's reason, and no file is left behind.
    EXPECT_EQ(box.text, "Cannot create file \"" + target + "\". No such file or directory.");
    EXPECT_FALSE(std::ifstream(target).good());

    // Cancelled: nothing is written and nothing is said.
    backend().answerSaveDialogs([](const ui::SaveDialog&) { return std::nullopt; });
    ASSERT_TRUE(harness.user.click(*form().Savelogfile1));
    EXPECT_EQ(backend().boxes().size(), boxesBefore + 1);
}

// A route that holds its body after the first block until the server is released, so
// that a test can act while the download is in progress.
FaultRoute heldAfterFirstBlock(std::int64_t size) {
    // A 300 KiB generated body with stallAtByte at 65536: the first 64 KiB go out, then the route
    // holds.
    FaultRoute route = FaultRoute::generated(size);
    route.stallAtByte = 64 * 1024;
    return route;
}

// The match is on whole lines, not substrings.
bool logHas(const TForm4& form, const std::string& line) {
    const auto& lines = form.Memo1.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(WindowTest, CloseDuringADownloadLetsTheCheckEndWithoutReplacingTheManifest) {
    serve({{"alpha", 2}});
    server.route("/files/alpha", heldAfterFirstBlock(300 * 1024));
    writeLocalManifest({{"alpha", 1}});
    select({"alpha"});
    // Fires once "Downloading started..." is logged: Close is clicked while the body is held, then
    // the server lets the rest of the body through.
    backend().when([this] { return logHas(form(), "Downloading started..."); },
                   [this] {
                       EXPECT_TRUE(harness.user.click(form().Button2));
                       server.release();
                   });
    showAndWait();

    EXPECT_FALSE(form().visible());
    // The list itself finishes with all 307200 pattern bytes. The local manifest keeps version 1,
    // because Close removed the downloaded copy before it could be saved.
    EXPECT_EQ(folder.read("blocklists/alpha"), zr::test::FaultServer::pattern(0, 300 * 1024));
    EXPECT_EQ(folder.read("versions.zusf"), "[alpha]\r\nversion=1\r\n");
    const auto lines = log();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_THAT(lines[lines.size() - 2], HasSubstr("The update token could not be saved: "));
    EXPECT_EQ(lines.back(), "Update finished with errors.");
    EXPECT_EQ(form().lastOutcome, Outcome::FinishedWithErrors);
    EXPECT_EQ(form().StatusBar1.text(), "Finished with errors!");
    // The main form's BitBtn1 is enabled again once the check has ended.
    EXPECT_TRUE(app::MainForm->BitBtn1.enabled());
}

TEST_F(WindowTest, APreparationDuringADownloadFetchesNothingAndTheCheckWritesOnInTheNewLog) {
    serve({{"alpha", 2}});
    server.route("/files/alpha", heldAfterFirstBlock(300 * 1024));
    writeLocalManifest({{"alpha", 1}});
    select({"alpha"});
    // What the automatic check tick does in the middle of a running check.
    backend().when([this] { return logHas(form(), "Downloading started..."); },
                   [this] {
                       // FormShow and Button1Click in the middle of the download, as the main
                       // window's automatic tick would call them.
                       form().FormShow();
                       form().Button1Click();
                       server.release();
                   });
    prepareAndWait();

    // One manifest request only: the preparation made during the download fetches nothing new.
    EXPECT_EQ(manifestRequests(), 1u);
    // The log restarts with "Update log:" and the repeated "Downloaded update token..." line, and
    // the running check finishes writing into that new log.
    EXPECT_THAT(log(), ElementsAre("Update log:", "Downloaded update token...",
                                   "Downloaded update token...", "300 KB downloaded!", "",
                                   "Update sucessfully performed!"));
    EXPECT_EQ(form().lastOutcome, Outcome::Completed);
    EXPECT_EQ(form().StatusBar1.text(), "Finished!");
    EXPECT_TRUE(form().Button1.enabled());
}

}  // namespace
}  // namespace zr::update::test
