/*
 * Tests TCoolTrayIcon on a headless UI backend. It covers how hints and balloon texts are cut,
 * when balloons are accepted, how restoring, hiding and minimizing the main window behave, and
 * what a double-click on the icon runs. Each test gets a fresh backend, application and Window,
 * built in member order, so the application exists before the form and its icon.
 */
#include "tray/cool_tray_icon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/headless/headless_backend.h"
#include "ui/ui.h"

namespace zr::tray {
namespace {

// The headless backend, also recording every withdrawal of a balloon in the order of
// the balloon calls.
class RecordingBackend : public ui::headless::HeadlessBackend {
  public:
    // Withdrawals are only logged and are not passed on to the headless backend.
    void trayHideBalloon(ui::TrayIcon& /*icon*/) override { calls.push_back("hide"); }
    bool trayShowBalloon(ui::TrayIcon& icon, const std::string& title, const std::string& text,
                         ui::BalloonIcon kind, unsigned timeoutMs) override {
        calls.push_back("show " + title);
        // Passes the call on so that balloons() still records what was shown and the base's result
        // is returned.
        return HeadlessBackend::trayShowBalloon(icon, title, text, kind, timeoutMs);
    }
    std::vector<std::string> calls;
};

// A main window with the icon and a tray menu whose first item is the default one.
class Window : public ui::Form {
  public:
    // Restore is the popup menu's default item. It and OnDblClick both call RestoreMainWindow,
    // which lets the double-click test check that the window is shown only once.
    Window() : ui::Form("Window"), Menu(*this, "Menu"), Icon(*this, "Icon") {
        Restore = &Menu.add("Restore", "&Restore");
        Restore->setDefault(true);
        Restore->onClick = [this] {
            log.push_back("default item");
            Icon.RestoreMainWindow();
        };
        Other = &Menu.add("Other", "Other");
        Other->onClick = [this] { log.push_back("other item"); };
        Icon.setPopupMenu(&Menu);
        Icon.SetMinimizeToTray(true);
        Icon.SetIconVisible(true);
        Icon.OnDblClick = [this] {
            log.push_back("double-click handler");
            Icon.RestoreMainWindow();
        };
        // Counts how often the window is shown, so tests can tell a real show from bringing an
        // already visible window forward.
        onShow = [this] { ++refreshes; };
    }
    ui::PopupMenu Menu;
    ui::MenuItem* Restore = nullptr;
    ui::MenuItem* Other = nullptr;
    TCoolTrayIcon Icon;
    std::vector<std::string> log;
    int refreshes = 0;
};

class TrayIconTest : public ::testing::Test {
  protected:
    RecordingBackend backend;
    // Declared between backend and window, so it is built after the backend it uses and before the
    // form.
    ui::Application application{backend};
    Window window;
};

// repeated("ab", 3) gives "ababab"; a count of zero or less gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST_F(TrayIconTest, HintIsCutTo127CharactersWithoutSplittingOne) {
    window.Icon.SetHint(repeated("a", 200));
    // 127 characters is the cut for longer hints, and a hint of exactly that length is left
    // unchanged.
    EXPECT_EQ(window.Icon.Hint(), repeated("a", 127));

    window.Icon.SetHint(repeated("a", 127));
    EXPECT_EQ(window.Icon.Hint(), repeated("a", 127));

    // Two-byte characters count once each.
    window.Icon.SetHint(repeated("\xC3\xA9", 130));
    // 260 bytes become 254: the cut counts characters, not bytes, and never splits a two-byte
    // sequence.
    EXPECT_EQ(window.Icon.Hint(), repeated("\xC3\xA9", 127));
}

TEST_F(TrayIconTest, BalloonWithdrawsThePreviousOneAndIsCut) {
    EXPECT_TRUE(window.Icon.ShowBalloon("first", "one", ui::BalloonIcon::Info, 10));
    EXPECT_TRUE(window.Icon.ShowBalloon(repeated("t", 70), repeated("x", 300),
                                        ui::BalloonIcon::Warning, 5));
    // Each ShowBalloon first withdraws the previous balloon, and the logged title is already cut
    // to 63 characters.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"hide", "show first", "hide",
                                                       "show " + repeated("t", 63)}));
    ASSERT_EQ(backend.balloons().size(), 2U);
    const ui::headless::ShownBalloon& second = backend.balloons()[1];
    EXPECT_EQ(second.title, repeated("t", 63));
    // The text is cut to 255 characters, and the timeout argument is in seconds, so 5 becomes 5000
    // ms.
    EXPECT_EQ(second.text, repeated("x", 255));
    EXPECT_EQ(second.icon, ui::BalloonIcon::Warning);
    EXPECT_EQ(second.timeoutMs, 5000U);
}

TEST_F(TrayIconTest, BalloonIsNotAcceptedWhileTheIconIsNotShown) {
    window.Icon.SetIconVisible(false);
    EXPECT_FALSE(window.Icon.ShowBalloon("title", "text", ui::BalloonIcon::Info, 10));

    window.Icon.SetIconVisible(true);
    // The icon is visible again but the backend reports no tray, so the balloon is still refused.
    backend.setTrayAvailable(false);
    EXPECT_FALSE(window.Icon.ShowBalloon("title", "text", ui::BalloonIcon::Info, 10));
    EXPECT_TRUE(backend.balloons().empty());
}

TEST_F(TrayIconTest, RestoreShowsAHiddenWindowOnceAndNormalizesAMinimizedOne) {
    window.Icon.RestoreMainWindow();
    EXPECT_TRUE(window.visible());
    // The first restore shows the hidden window, so onShow fires once.
    EXPECT_EQ(window.refreshes, 1);

    // Already visible: brought to the front only.
    window.Icon.RestoreMainWindow();
    EXPECT_EQ(window.refreshes, 1);

    // A minimized window is set back to Normal and left visible.
    window.setWindowState(ui::WindowState::Minimized);
    window.Icon.RestoreMainWindow();
    EXPECT_EQ(window.windowState(), ui::WindowState::Normal);
    EXPECT_TRUE(window.visible());
}

TEST_F(TrayIconTest, MinimizingHidesTheWindowAndKeepsTheIcon) {
    window.show();
    window.minimize();
    EXPECT_FALSE(window.visible());
    EXPECT_TRUE(window.Icon.IconVisible());

    // With minimize-to-tray off, minimizing leaves the window visible.
    window.Icon.SetMinimizeToTray(false);
    window.show();
    window.minimize();
    EXPECT_TRUE(window.visible());
}

TEST_F(TrayIconTest, HideMainWindowKeepsTheIcon) {
    window.show();
    window.Icon.HideMainWindow();
    EXPECT_FALSE(window.visible());
    EXPECT_TRUE(window.Icon.IconVisible());
}

TEST_F(TrayIconTest, DoubleClickRunsTheHandlerThenTheDefaultItemWithOneRefresh) {
    window.Icon.doubleClick();
    // The handler runs first and then the default item. Both restore, yet onShow fires once
    // because the second call finds the window already visible.
    EXPECT_EQ(window.log, (std::vector<std::string>{"double-click handler", "default item"}));
    EXPECT_TRUE(window.visible());
    EXPECT_EQ(window.refreshes, 1);
}

TEST_F(TrayIconTest, DoubleClickWithoutADefaultItemRunsOnlyTheHandler) {
    // With no default item in the menu, a double-click runs only the handler.
    window.Restore->setDefault(false);
    window.Icon.doubleClick();
    EXPECT_EQ(window.log, (std::vector<std::string>{"double-click handler"}));
}

}  // namespace
}  // namespace zr::tray
