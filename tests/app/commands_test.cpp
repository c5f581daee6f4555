/*
 * Drives the main window's menu commands through the fixture, against the headless backend and a
 * local update server. Each test starts with a local manifest of two blocklists, settings that
 * select "one", and the same manifest served by the server. It then clicks menu items and checks
 * the message boxes, the files in the application folder, the server requests and the windows
 * shown. Callbacks registered with whenShown or when run while a window is up, so a test can act
 * inside a modal window and close it; the click that opened it returns only after that. Rebuild
 * tests are parameterized over both menu items and over two server faults.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "about/about_form.h"
#include "app/main_form.h"
#include "app_fixture.h"
#include "settings/devodazir_set.h"
#include "settings/settings_form.h"
#include "update/form4.h"

namespace zr::app::test {
namespace {

constexpr const char* kRebuildQuestion =
    "Are you sure?\nIt will remove all files stored in the blocklists folder and download the "
    "latest set of blocklists!";

class CommandsTest : public AppTest {
  protected:
    void SetUp() override {
        // The builds 201203231 and 201203232 show in the table as "2012-03-23 [ 1 ]" and
        // "2012-03-23 [ 2 ]".
        folder.write("versions.zusf", manifest({{"one", 201203231}, {"two", 201203232}}));
        // Only "one" is selected, so a check fetches that blocklist alone.
        folder.write("settings.dat", "[security]\r\ninterval=5\r\none=1\r\n");
        serveManifest({{"one", 201203231}, {"two", 201203232}});
        start();
    }
    std::size_t manifestRequests() const {
        return server.requestCount("/blocklists/versions.zusf");
    }
    // The blocklists folder with a file, a subfolder with content, and beside it a file
    // and a folder that a rebuild must not touch.
    void fillBlocklists() {
        folder.write("blocklists/old", "old list");
        folder.write("blocklists/sub/deeper/file", "nested");
        folder.write("keep.txt", "outside");
        // The link's target has to exist before the link to it is made.
        std::filesystem::create_directories(folder.root() / "elsewhere");
        // This file lies outside the application folder and is reachable from blocklists only
        // through the link, so it must survive a rebuild.
        folder.write("../elsewhere/target", "outside the application folder");
#ifdef _WIN32
        // Windows gives links to users only in developer mode (and Wine makes none): the
        // link is left out there, and the rest still holds.
        std::error_code refused;
        // The error_code overload reports a failure instead of throwing, so the setup goes on
        // without the link.
        std::filesystem::create_directory_symlink(folder.root() / "elsewhere",
                                                  folder.file("blocklists/link"), refused);
#else
        std::filesystem::create_directory_symlink(folder.root() / "elsewhere",
                                                  folder.file("blocklists/link"));
#endif
    }
};

TEST_F(CommandsTest, RebuildAnsweredNoDoesNothing) {
    fillBlocklists();
    // The queued answer is taken by the confirmation box.
    backend.queueAnswer(ui::MessageButton::No);
    main().Resetblocklists1->click();
    ASSERT_EQ(backend.boxes().size(), 1U);
    const ui::MessageBoxSpec& box = backend.boxes()[0].spec;
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.text, kRebuildQuestion);
    EXPECT_EQ(box.type, ui::MessageType::Confirmation);
    EXPECT_EQ(box.buttons, ui::MessageButtons::YesNo);
    std::vector<std::string> untouched = {"link", "old", "sub"};
    // When Windows refused the link, only old and sub are expected.
    if (!std::filesystem::is_symlink(folder.file("blocklists/link")))
        untouched.erase(untouched.begin());
    EXPECT_EQ(folder.list("blocklists"), untouched);
    // Lets any queued work run, so a check started by mistake would show in the request count.
    backend.settle();
    EXPECT_EQ(manifestRequests(), 0U);
    EXPECT_EQ(backend.timesShown(*update::Form4), 0);
}

class RebuildTest : public CommandsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RebuildTest, YesEmptiesTheFolderAndRunsACheckInTheUpdateWindow) {
    fillBlocklists();
    folder.write("settings.dat", "[security]\r\ninterval=5\r\none=1\r\n");
    backend.queueAnswer(ui::MessageButton::Yes);
    std::vector<std::string> atShowing;
    backend.whenShown(*update::Form4, [&] { atShowing = folder.list("blocklists"); });
    // The item may be in either menu, so the tray menu is tried first and the menu bar second.
    ui::MenuItem* item = main().PopupMenu2.find(GetParam());
    if (item == nullptr) item = main().MainMenu1.find(GetParam());
    ASSERT_NE(item, nullptr);
    item->click();  // returns when the update window has closed itself

    EXPECT_EQ(backend.boxes().front().spec.text, kRebuildQuestion);
    // Emptied before the window showed.
    for (const char* gone : {"old", "sub", "link"}) {
        // atShowing was captured when Form4 became visible, so this checks the order: the folder
        // was emptied, then the window was shown.
        EXPECT_EQ(std::count(atShowing.begin(), atShowing.end(), gone), 0) << gone;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.file("blocklists")));
    EXPECT_FALSE(folder.exists("blocklists/old"));
    EXPECT_FALSE(folder.exists("blocklists/sub"));
    // The link itself is gone, while the file behind it, checked below, is untouched.
    EXPECT_FALSE(std::filesystem::is_symlink(folder.file("blocklists/link")));
    EXPECT_EQ(folder.read("keep.txt"), "outside");
    EXPECT_EQ(folder.read("../elsewhere/target"), "outside the application folder");
    EXPECT_EQ(backend.timesShown(*update::Form4), 1);
    // One check makes exactly one manifest request.
    EXPECT_EQ(manifestRequests(), 1U);
    // The selected blocklist came back.
    EXPECT_EQ(folder.read("blocklists/one"), "list one");
    // The window closed itself and sent its temp folder to the Trash.
    EXPECT_FALSE(folder.exists("temp"));
#ifndef _WIN32
    // (On Windows it went to the system's recycle bin, which a test does not look into.)
    EXPECT_TRUE(std::filesystem::exists(folder.dataHome() / "Trash/files/temp/versions.zusf"));
#endif
}

INSTANTIATE_TEST_SUITE_P(BothMenus, RebuildTest,
                         ::testing::Values("Resetblocklists1", "Removeunsupportedblocklists1"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // Names each instance after its menu item, e.g.
                             // BothMenus/RebuildTest.YesEmptiesTheFolderAndRunsACheckInTheUpdateWindow/Resetblocklists1.
                             return std::string(param.param);
                         });

// A rebuild whose check meets a failing server: the update window stays open and says what
// failed, the emptied folder stays empty, and the next check, with the server healthy
// again, fetches every selected blocklist again.
struct FailedRebuild {
    const char* name;
    const char* path;  // answers 503
    const char* told;  // the log line that tells the user
    bool oneFetched;   // "one" came back in the failed check
};

class FailedRebuildTest : public CommandsTest,
                          public ::testing::WithParamInterface<FailedRebuild> {};

TEST_P(FailedRebuildTest, TellsTheUserAndTheNextCheckFetchesEverythingAgain) {
    // Both lists are selected and present beforehand, so the emptied folder shows which ones came
    // back.
    folder.write("settings.dat", "[security]\r\ninterval=5\r\none=1\r\ntwo=1\r\n");
    folder.write("blocklists/one", "list one");
    folder.write("blocklists/two", "list two");
    // Only the faulting path answers 503; the other routes keep their answers.
    server.route(GetParam().path, zr::test::FaultRoute::page(503));
    backend.queueAnswer(ui::MessageButton::Yes);
    std::vector<std::string> logAtEnd;
    // The user reads the log of the ended check and closes the window.
    backend.when(
        [] {
            // None and Running are excluded, so the action waits for a check that has ended,
            // whether it failed or not.
            return update::Form4->visible() &&
                   update::Form4->lastOutcome != update::TForm4::CheckOutcome::Running &&
                   update::Form4->lastOutcome != update::TForm4::CheckOutcome::None;
        },
        [&] {
            logAtEnd = update::Form4->Memo1.lines();
            // Button2 closes the window, which lets the click below return.
            update::Form4->Button2.click();
        });

    main().Resetblocklists1->click();  // returns when the update window has closed

    EXPECT_NE(std::find_if(logAtEnd.begin(), logAtEnd.end(),
                           [&](const std::string& line) {
                               // `told` is matched as a substring of any log line.
                               return line.find(GetParam().told) != std::string::npos;
                           }),
              logAtEnd.end())
        << ::testing::PrintToString(logAtEnd);
    // The HTTP status itself must appear in the log as well.
    EXPECT_NE(
        std::find_if(logAtEnd.begin(), logAtEnd.end(),
                     [](const std::string& line) { return line.find("503") != std::string::npos; }),
        logAtEnd.end())
        << ::testing::PrintToString(logAtEnd);
    // When the manifest fails nothing arrives; when only the file fails, "one" arrives while "two"
    // fails.
    EXPECT_EQ(folder.exists("blocklists/one"), GetParam().oneFetched);
    EXPECT_FALSE(folder.exists("blocklists/two"));
    // Counted now, so the next check's request for "two" can be told apart from the failed one.
    const std::size_t twoRequests = server.requestCount("/files/two");

    // Routes the manifest and both files again, so the next check finds them all served.
    serveManifest({{"one", 201203231}, {"two", 201203232}});
    main().Checkforupdate1->click();
    // Runs the backend until the check completes; the text names what is being waited for.
    backend.runUntil(
        [] { return update::Form4->lastOutcome == update::TForm4::CheckOutcome::Completed; },
        "the next check");
    EXPECT_EQ(folder.read("blocklists/one"), "list one");
    EXPECT_EQ(folder.read("blocklists/two"), "list two");
    // Exactly one more request: "two" was fetched again, not taken as already present.
    EXPECT_EQ(server.requestCount("/files/two"), twoRequests + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedRebuildTest,
    ::testing::Values(FailedRebuild{"ManifestFails", "/blocklists/versions.zusf",
                                    "An error has occured: could connect to web server!", false},
                      FailedRebuild{"BlocklistFails", "/files/two",
                                    "Update finished with errors: 1 of 2", true}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(CommandsTest, TrayCheckWhileTheUpdateWindowIsOpenRefreshesAndBringsItToTheFront) {
    int prepared = 0;
    backend.whenShown(*update::Form4, [&] {
        // "Memo1 cleared" before the showing means the window was prepared for this first check.
        prepared = backend.position("Memo1 cleared") >= 0 ? 1 : 0;
        // Cleared, so that a second preparation would show up in the log.
        backend.log.clear();
        // Writing "two" changes its status to OK, so a refreshed table differs from the first one.
        folder.write("blocklists/two", "x");
        // A second tray check, made while the window is open.
        main().Checkforupdate1->click();
        // Refreshed, no new preparation, the window still the one open.
        EXPECT_EQ(tableRows(), (std::vector<std::string>{"one|2012-03-23 [ 1 ]|Not found",
                                                         "two|2012-03-23 [ 2 ]|OK"}));
        EXPECT_EQ(backend.position("Memo1 cleared"), -1);
        EXPECT_TRUE(update::Form4->visible());
        // Closing the window lets BitBtn1.click below return.
        update::Form4->Button2.click();
    });
    // The first check; showing its window runs the callback above.
    main().BitBtn1.click();
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(backend.timesShown(*update::Form4), 1);
    EXPECT_EQ(backend.boxes().size(), 0U);
    // Neither check brought up the main window.
    EXPECT_FALSE(main().visible());
}

TEST_F(CommandsTest, TrayCheckShowsTheUpdateWindowWithoutTheMainWindow) {
    main().Checkforupdate1->click();
    EXPECT_TRUE(update::Form4->visible());
    // Shown without being modal, so the click returns at once with the window still open.
    EXPECT_FALSE(update::Form4->isModal());
    EXPECT_FALSE(main().visible());
    EXPECT_EQ(tableRows().size(), 2U);
    // Lets the check finish before the window is closed.
    backend.settle();
    update::Form4->Button2.click();
}

TEST_F(CommandsTest, TrayCheckWhenUnconfiguredAsksTheQuestionInstead) {
    // Without the local manifest the program is unconfigured.
    std::filesystem::remove(folder.file("versions.zusf"));
    // Answering No to the warning ends the program instead of showing the update window.
    backend.queueAnswer(ui::MessageButton::No);
    main().Checkforupdate1->click();
    EXPECT_EQ(boxesCaptioned("Warning"), 1);
    EXPECT_EQ(backend.timesShown(*update::Form4), 0);
    EXPECT_TRUE(terminated());
}

TEST_F(CommandsTest, UpdateBlocklistsStartsACheckAndShowsTheWindow) {
    backend.whenShown(*update::Form4, [] {});
    main().Checkforupdates1->click();
    EXPECT_EQ(backend.timesShown(*update::Form4), 1);
    EXPECT_EQ(manifestRequests(), 1U);
    EXPECT_EQ(backend.boxes().size(), 0U);
}

TEST_F(CommandsTest, SettingsFromTheTrayOpensItAloneAndModalShowingIsRefusedOnTop) {
    main().Settings1->click();
    EXPECT_TRUE(settings::SettingsForm->visible());
    EXPECT_FALSE(settings::SettingsForm->isModal());
    EXPECT_FALSE(main().visible());

    // The menu bar's Settings on the open window: refused, the window stays as it was.
    application->dispatch([this] { main().Konfiguracja1Click(); });
    ASSERT_EQ(backend.boxes().size(), 1U);
    // The refusal arrives as a message box, and the window keeps its state.
    EXPECT_EQ(backend.boxes()[0].spec.text, "Cannot make a visible window modal.");
    EXPECT_TRUE(settings::SettingsForm->visible());
    settings::SettingsForm->close();
}

TEST_F(CommandsTest, ModalWindowsFromTheMenus) {
    // The callback runs while the modal window is shown and closes it, so the click returns.
    backend.whenShown(*settings::SettingsForm, [] {
        EXPECT_TRUE(settings::SettingsForm->isModal());
        settings::SettingsForm->close();
    });
    main().Konfiguracja1->click();
    EXPECT_EQ(backend.timesShown(*settings::SettingsForm), 1);

    std::vector<std::string> listed;
    backend.whenShown(*settings::DevodazirSet, [&] {
        EXPECT_TRUE(settings::DevodazirSet->isModal());
        for (int i = 0; i < settings::DevodazirSet->ListView1.count(); ++i) {
            listed.push_back(settings::DevodazirSet->ListView1.item(i).caption());
        }
        // Button2 closes the dialog and ends its modal showing.
        settings::DevodazirSet->Button2.click();
    });
    main().Setblocklists1->click();
    // Both manifest entries are listed, selected or not.
    EXPECT_EQ(listed, (std::vector<std::string>{"one", "two"}));
}

TEST_F(CommandsTest, OpenAFolderAndDonate) {
    main().Openafolder1->click();
    main().Donate1->click();
    ASSERT_EQ(shell.calls.size(), 2U);
    // The folder command explores the blocklists folder inside the application folder.
    EXPECT_EQ(shell.calls[0], "explore " + folder.path() + "blocklists");
    EXPECT_EQ(shell.calls[1],
              "open https://donate.example.org/cgi-bin/webscr?cmd=_donations"
              "&business=donations%40example.org&lc=GB&item_name=Zu%20Devodazir%20Manager"
              "&currency_code=USD&bn=PP%2dDonationsBF%3abtn_donate_LG%2egif%3aNonHosted");
    // substr(5) drops the "open " verb, so the address opened is the one DonationAddress returns.
    EXPECT_EQ(TMainForm::DonationAddress(), shell.calls[1].substr(5));
}

TEST_F(CommandsTest, AboutShowsAFreshWindowModallyAndDestroysIt) {
    ui::Form* shown = nullptr;
    backend.when(
        [&] {
            for (ui::Form* form : application->forms()) {
                if (form != about::AboutForm && form->caption() == "About application" &&
                    form->visible()) {
                    shown = form;
                    return true;
                }
            }
            return false;
        },
        [&] {
            // The window is modal, and closing it lets the click below return.
            EXPECT_TRUE(shown->isModal());
            shown->close();
        });
    main().Oprogramie2->click();
    ASSERT_NE(shown, nullptr);
    // Five forms afterwards: the fresh window has been destroyed, not kept in the list.
    EXPECT_EQ(application->forms().size(), 5U);
    EXPECT_FALSE(about::AboutForm->visible());
}

TEST_F(CommandsTest, ColumnHeadersDoNothing) {
    // Rows whose builds and statuses are in neither rising nor falling order, so that a
    // sort by any column, either way, would show.
    folder.write("versions.zusf",
                 manifest({{"beta", 201203232}, {"gamma", 201003233}, {"alpha", 201103231}}));
    // beta is unselected, gamma is selected but has no file, and alpha has a file but no entry:
    // the statuses are Unused, Not found and OK.
    folder.write("settings.dat", "[security]\r\ninterval=5\r\nbeta=0\r\ngamma=1\r\n");
    folder.write("blocklists/alpha", "a list");
    // FormShow rebuilds the table from the new files.
    main().FormShow();
    // Rows come in name order, while the builds (2011, 2012, 2010) and the statuses (OK, Unused,
    // Not found) are unsorted.
    const std::vector<std::string> shown = {"alpha|2011-03-23 [ 1 ]|OK",
                                            "beta|2012-03-23 [ 2 ]|Unused",
                                            "gamma|2010-03-23 [ 3 ]|Not found"};
    ASSERT_EQ(tableRows(), shown);
    // Two rounds, so a sort that flips direction on the second click would also show.
    for (int round = 0; round < 2; ++round) {
        for (int column = 0; column < 3; ++column) {
            main().ListView1.clickColumn(column);
            EXPECT_EQ(tableRows(), shown) << "column " << column << ", click " << round + 1;
        }
    }
}

}  // namespace
}  // namespace zr::app::test
