/*
 * Checks the main window's life in the tray. With closetotray set, closing and minimizing hide the
 * window and a double click brings it back refreshed. A queried session end lets closes through,
 * and Exit asks for confirmation. The tests also cover the two timers: the one-minute start-up
 * tick, which repeats while its settings load fails, and the periodic check, which repeats at the
 * stored interval. configure() puts the same one-entry manifest on disk and on the server so that
 * checks succeed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app_fixture.h"
#include "settings/settings_form.h"
#include "update/form4.h"

namespace zr::app::test {
namespace {

// The general lines go before the security section, which always holds interval=5.
class TrayLifeTest : public AppTest {
  protected:
    // A configured program: a local manifest, settings, the same manifest on the server.
    void configure(const std::string& general) {
        folder.write("versions.zusf", manifest({{"one", 201203231}}));
        folder.write("settings.dat", "[general]\r\n" + general + "[security]\r\ninterval=5\r\n");
        serveManifest({{"one", 201203231}});
    }
};

// With closetotray=1 both the Close button and the close box hide the window. A double click shows
// it again with a table rebuilt from the files.
TEST_F(TrayLifeTest, CloseToTrayHidesTheWindowAndADoubleClickBringsItBackFresh) {
    configure("closetotray=1\r\n");
    start();
    main().CoolTrayIcon1.doubleClick();
    ASSERT_TRUE(main().visible());
    EXPECT_EQ(tableRows(), (std::vector<std::string>{"one|2012-03-23 [ 1 ]|Unused"}));

    main().BitBtn2.click();
    EXPECT_FALSE(main().visible());
    EXPECT_TRUE(main().CoolTrayIcon1.IconVisible());
    EXPECT_FALSE(terminated());

    // The tray icon is hidden first, and the close shows it again.
    main().CoolTrayIcon1.SetIconVisible(false);
    main().show();
    main().close();  // the close box, Alt+F4
    EXPECT_FALSE(main().visible());
    EXPECT_TRUE(main().CoolTrayIcon1.IconVisible());
    EXPECT_FALSE(terminated());

    folder.write("blocklists/one", "x");
    main().CoolTrayIcon1.doubleClick();
    EXPECT_TRUE(main().visible());
    EXPECT_EQ(tableRows(), (std::vector<std::string>{"one|2012-03-23 [ 1 ]|OK"}));
    EXPECT_EQ(backend.boxes().size(), 0U);
}

// With closetotray=0 the Close button ends the program, and no confirmation is asked.
TEST_F(TrayLifeTest, WithoutCloseToTrayClosingEndsTheProgramWithoutAQuestion) {
    configure("closetotray=0\r\n");
    start();
    main().CoolTrayIcon1.doubleClick();
    main().BitBtn2.click();
    EXPECT_TRUE(terminated());
    EXPECT_EQ(backend.boxes().size(), 0U);
}

// Once queryEndSession has answered true, ShutdownQueried stays set even though the session goes
// on. A later close then ends the program despite closetotray=1.
TEST_F(TrayLifeTest, AQueriedSessionEndLetsEveryCloseThrough) {
    configure("closetotray=1\r\n");
    start();
    main().CoolTrayIcon1.doubleClick();
    // A logoff asked about and then cancelled by another program.
    EXPECT_TRUE(application->queryEndSession());
    EXPECT_TRUE(main().ShutdownQueried);
    EXPECT_FALSE(terminated());
    main().close();
    EXPECT_TRUE(terminated());
    EXPECT_EQ(backend.boxes().size(), 0U);
}

TEST_F(TrayLifeTest, TheEndOfTheSessionEndsTheProgram) {
    configure("closetotray=1\r\n");
    start();
    EXPECT_TRUE(application->queryEndSession());
    application->endSession();
    EXPECT_TRUE(terminated());
    EXPECT_EQ(backend.boxes().size(), 0U);
}

// No closetotray key is given here. MinimizeToTray still hides a minimized window, and the tray's
// default item restores it to Normal.
TEST_F(TrayLifeTest, MinimizingHidesToTheTray) {
    configure("");
    start();
    main().CoolTrayIcon1.doubleClick();
    main().minimize();
    EXPECT_FALSE(main().visible());
    EXPECT_TRUE(main().CoolTrayIcon1.IconVisible());
    main().ZuRodidazizUzovavu1->click();
    EXPECT_TRUE(main().visible());
    EXPECT_EQ(main().windowState(), ui::WindowState::Normal);
}

// Exit from the File menu asks a Confirm box with Yes and No; No keeps the program and the window
// as they were.
TEST_F(TrayLifeTest, ExitAsksAndNoLeavesEverythingAsItWas) {
    configure("");
    start();
    main().CoolTrayIcon1.doubleClick();
    backend.queueAnswer(ui::MessageButton::No);
    main().Wycz1->click();
    ASSERT_EQ(backend.boxes().size(), 1U);
    const ui::MessageBoxSpec& box = backend.boxes()[0].spec;
    EXPECT_EQ(box.caption, "Confirm");
    EXPECT_EQ(box.text, "Do you really want to exit?");
    EXPECT_EQ(box.type, ui::MessageType::Confirmation);
    EXPECT_EQ(box.buttons, ui::MessageButtons::YesNo);
    EXPECT_FALSE(terminated());
    EXPECT_TRUE(main().visible());

    // The tray's Exit asks the same; Yes ends the program without the close rule.
    backend.queueAnswer(ui::MessageButton::Yes);
    main().Wyjd1->click();
    ASSERT_EQ(backend.boxes().size(), 2U);
    EXPECT_EQ(backend.boxes()[1].spec.text, "Do you really want to exit?");
    EXPECT_TRUE(terminated());
}

// The parameter turns notifications on or off for the start-up tick.
class TickTest : public TrayLifeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TickTest, StartUpTickRunsItsStepsInOrder) {
    const bool notifications = GetParam();
    configure(notifications ? "notifications=1\r\n" : "notifications=0\r\n");
    start();
    backend.advance(60'000);
    backend.settle();

    const std::vector<std::string>& log = backend.log;
    // Each position is the step's index in the backend log, or -1 when the step is absent.
    const int stopped = backend.position("Timer1 off");
    const int refresh = backend.position("Label5=not performed");
    const int row = backend.position("ListView1 +one");
    const int preparation = backend.position("Memo1 cleared");
    const int balloon = backend.position("balloon Zu RodidazizUzovavu");
    const int caption = backend.position("BitBtn1=Check for updates");
    ASSERT_GE(stopped, 0);
    ASSERT_GE(refresh, 0);
    ASSERT_GE(row, 0);
    ASSERT_GE(preparation, 0);
    ASSERT_GE(caption, 0);
    EXPECT_LT(stopped, refresh);
    EXPECT_LT(refresh, row);
    EXPECT_LT(row, preparation);
    // With notifications on, the balloon comes after the preparation and before the button caption
    // is put back.
    if (notifications) {
        ASSERT_GE(balloon, 0) << ::testing::PrintToString(log);
        EXPECT_LT(preparation, balloon);
        EXPECT_LT(balloon, caption);
        ASSERT_EQ(backend.balloons().size(), 1U);
        EXPECT_EQ(backend.balloons()[0].title, "Zu RodidazizUzovavu");
        EXPECT_EQ(backend.balloons()[0].text, "Checking for updates...");
        EXPECT_EQ(backend.balloons()[0].icon, ui::BalloonIcon::Info);
        EXPECT_EQ(backend.balloons()[0].timeoutMs, 10'000U);
    } else {
        EXPECT_EQ(balloon, -1);
        EXPECT_TRUE(backend.balloons().empty());
    }
    // The second start found the download running: one request only, and the check ran.
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), 1U);
    EXPECT_FALSE(main().Timer1.enabled());
    // After a completed tick the caption reads without the ampersand it was designed with.
    EXPECT_EQ(main().BitBtn1.caption(), "Check for updates");
    EXPECT_FALSE(update::Form4->visible());
    EXPECT_FALSE(main().visible());
    // The check writes a last-update stamp into settings.dat.
    EXPECT_NE(folder.read("settings.dat").find("last update="), std::string::npos);

    // No second start-up tick.
    backend.advance(10 * 60'000);
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), 1U);
}

INSTANTIATE_TEST_SUITE_P(Notifications, TickTest, ::testing::Bool());

// The second write replaces configure's settings with interval=2. The first check comes at 60 s,
// the second when the clock reaches 7,200,000 ms (60,000 + 7,140,000), and the third at 14,400,000
// ms. The periodic timer therefore counts from start-up, not from the first tick.
TEST_F(TrayLifeTest, PeriodicTicksFollowTheStoredInterval) {
    configure("notifications=0\r\n");
    folder.write("settings.dat", "[general]\r\nnotifications=0\r\n[security]\r\ninterval=2\r\n");
    start();
    backend.advance(60'000);
    backend.settle();
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), 1U);
    backend.advance(2 * 3'600'000 - 60'000);
    backend.settle();
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), 2U);
    backend.advance(2 * 3'600'000);
    backend.settle();
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), 3U);
}

// Each failed tick shows one error box with the application's title, keeps Timer1 running and
// sends no request.
TEST_F(TrayLifeTest, AFailedTickStartsTheStartUpTimerAgain) {
    // settings.dat is a folder: the settings load cannot write it, and the tick ends there.
    folder.write("versions.zusf", manifest({{"one", 201203231}}));
    folder.makeFolder("settings.dat");
    serveManifest({{"one", 201203231}});
    start();

    backend.advance(60'000);
    EXPECT_EQ(boxesCaptioned("Zu Rodidaziz Uzovavu"), 1);
    EXPECT_TRUE(main().Timer1.enabled());
    EXPECT_EQ(main().BitBtn1.caption(), "Check for &updates");
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), 0U);

    backend.advance(60'000);
    EXPECT_EQ(boxesCaptioned("Zu Rodidaziz Uzovavu"), 2);
    EXPECT_TRUE(main().Timer1.enabled());

    // Once the folder is gone the settings load can write the file, so the next tick fetches once
    // and turns Timer1 off.
    std::filesystem::remove(folder.file("settings.dat"));
    backend.advance(60'000);
    backend.settle();
    EXPECT_EQ(boxesCaptioned("Zu Rodidaziz Uzovavu"), 2);
    EXPECT_FALSE(main().Timer1.enabled());
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), 1U);
}

// Pressing the Check button at 10 s turns Timer1 off before it fires. The update window is closed
// with Button2, and only that check's one request reaches the server.
TEST_F(TrayLifeTest, TheCheckButtonInTheFirstMinuteCancelsTheStartUpTick) {
    configure("");
    start();
    backend.advance(10'000);
    backend.whenShown(*update::Form4, [] { update::Form4->Button2.click(); });
    main().BitBtn1.click();
    EXPECT_FALSE(main().Timer1.enabled());
    backend.settle();
    const std::size_t requests = server.requestCount("/blocklists/versions.zusf");
    EXPECT_EQ(requests, 1U);

    backend.advance(5 * 60'000);
    backend.settle();
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf"), requests);
    // Notifications are on: a tick would have shown its balloon.
    EXPECT_TRUE(backend.balloons().empty());
    EXPECT_FALSE(main().Timer1.enabled());
}

}  // namespace
}  // namespace zr::app::test
