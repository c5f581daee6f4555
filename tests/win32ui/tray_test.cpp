// The notification-area icon on Shell_NotifyIconW: added and removed with its visibility,
// the shell's callbacks turned into the model's events, balloons, a re-created taskbar.

#include "win32_fixture.h"

namespace zr::ui::win32::testing {
namespace {

using TrayTest = Win32Test;

TEST_F(TrayTest, TheIconComesAndGoesWithItsVisibilityAndComesBackWithTheTaskbar) {
    ASSERT_TRUE(win.trayAvailable()) << "Wine's desktop process offers a notification area";
    TestForm form("Form1");
    TrayIcon icon(form, "CoolTrayIcon1");
    icon.setHint(std::string(200, 'h'));  // longer than the shell's tip field: cut, not refused
    EXPECT_FALSE(win.trayState(icon)->added);
    EXPECT_FALSE(icon.showBalloon("Title", "Text", BalloonIcon::Info, 10000));
    icon.setVisible(true);
    ASSERT_TRUE(win.trayState(icon)->added);
    EXPECT_TRUE(
        icon.showBalloon(std::string(100, 't'), std::string(400, 'x'), BalloonIcon::Info, 10000));
    // Explorer started again: the icon is added anew.
    NOTIFYICONDATAW gone{};
    gone.cbSize = sizeof(gone);
    gone.hWnd = win.hiddenWindow();
    gone.uID = win.trayState(icon)->id;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
    SendMessageW(win.hiddenWindow(), win.taskbarCreatedMessage(), 0, 0);
    EXPECT_TRUE(win.trayState(icon)->added);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &gone)) << "the icon is there already";
    icon.setVisible(false);
    EXPECT_FALSE(win.trayState(icon)->added);
}

TEST_F(TrayTest, ADoubleClickRunsTheHandlerAndTheRightButtonOpensTheMenu) {
    TestForm form("Form1");
    TrayIcon icon(form, "CoolTrayIcon1");
    PopupMenu menu(form, "PopupMenu1");
    MenuItem& restore = menu.add("Restore1", "Zu Rodidaziz Uzovavu");
    restore.setDefault(true);
    int restored = 0;
    restore.onClick = [&] { ++restored; };
    icon.setPopupMenu(&menu);
    int doubleClicks = 0;
    icon.onDblClick = [&] { ++doubleClicks; };
    icon.setVisible(true);
    const UINT id = win.trayState(icon)->id;
    SendMessageW(win.hiddenWindow(), kTrayMessage, id, WM_LBUTTONDBLCLK);
    EXPECT_EQ(doubleClicks, 1);

    // The menu opens at the pointer; the user picks its default item with Enter.
    int popups = 0;
    menu.onPopup = [&] { ++popups; };
    when([] { return FindWindowW(L"#32768", nullptr) != nullptr; },
         [] {
             HWND open = FindWindowW(L"#32768", nullptr);
             PostMessageW(open, WM_KEYDOWN, VK_DOWN, 0);
             PostMessageW(open, WM_KEYDOWN, VK_RETURN, 0);
         });
    SendMessageW(win.hiddenWindow(), kTrayMessage, id, WM_RBUTTONUP);
    EXPECT_EQ(popups, 1);
    ASSERT_TRUE(runUntil([&] { return restored == 1; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace zr::ui::win32::testing
