// The tray icon without a notification area (Qt's offscreen platform has none), the
// shell services and what the program needs of its environment.

#include <QFile>
#include <QMenu>
#include <QSystemTrayIcon>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/resources.h"
#include "platform/shell.h"
#include "qt_fixture.h"
#include "support/temp_app_folder.h"
#include "ui/qt/qt_notifications.h"
#include "ui/qt/qt_tray.h"

namespace zr::ui::qt::testing {
namespace {

using TrayTest = QtTest;

// A form named MainForm whose popup menu holds a default item, a separator and an exit item, hung
// on a tray icon that gets its icon data from the bundled resources and a hint text; the tray
// tests below read each of these back through the Qt driver.
class TrayForm : public TestForm {
  public:
    // Making Open the default item is what the first test later sees as the only bold action in
    // the Qt menu.
    TrayForm() : TestForm("MainForm") {
        Open.setDefault(true);
        Tray.setPopupMenu(&Menu);
        Tray.setIconData(std::string(platform::resourceData("zodaraziz.ico")));
        Tray.setHint("Zu Rodidaziz Uzovavu v.1.1.0.0");
    }
    // Members are built in declaration order, so Menu has to come before the items that Menu.add
    // creates and before Tray; each item is held by the reference add returns.
    PopupMenu Menu{*this, "PopupMenu1"};
    MenuItem& Open = Menu.add("ZuRodidazizUzovavu1", "&Zu Rodidaziz Uzovavu");
    // A caption of "-" makes this item a separator, which the driver turns into a Qt separator
    // action (actions[1] in the first test).
    MenuItem& Separator = Menu.add("N1", "-");
    MenuItem& Exit = Menu.add("Wyjd1", "&Exit");
    TrayIcon Tray{*this, "CoolTrayIcon1"};
};

// Showing the icon makes a driver whose QSystemTrayIcon carries the icon data, the hint as tooltip
// and the driver's own QMenu as context menu. Opening that menu runs onPopup once, triggering the
// third action reaches Exit.onClick, and of the two activation reasons only DoubleClick reaches
// onDblClick.
TEST_F(TrayTest, IconHintAndMenuComeFromTheModel) {
    TrayForm form;
    form.Tray.setVisible(true);
    TrayDriver& driver = *qt.tray(form.Tray);
    EXPECT_FALSE(driver.qtIcon().icon().isNull());
    EXPECT_EQ(driver.qtIcon().toolTip(), "Zu Rodidaziz Uzovavu v.1.1.0.0");
    EXPECT_EQ(driver.qtIcon().contextMenu(), &driver.menu());

    int popups = 0;
    form.Menu.onPopup = [&] { ++popups; };
    emit driver.menu().aboutToShow();  // the user opens the menu on the icon
    EXPECT_EQ(popups, 1);
    const QList<QAction*> actions = driver.menu().actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "&Zu Rodidaziz Uzovavu");
    EXPECT_TRUE(actions[0]->font().bold());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_FALSE(actions[2]->font().bold());
    int exits = 0;
    form.Exit.onClick = [&] { ++exits; };
    actions[2]->trigger();
    // runUntil spins the event loop until the counter reaches 1, which allows for onClick arriving
    // only after trigger() has returned.
    ASSERT_TRUE(runUntil([&] { return exits == 1; }));

    int doubleClicks = 0;
    form.Tray.onDblClick = [&] { ++doubleClicks; };
    // A plain Trigger is the first click of a double-click on this tray, so it must leave the
    // counter at 0.
    emit driver.qtIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(doubleClicks, 0);
    emit driver.qtIcon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(doubleClicks, 1);
}

// The protocol Qt gives the icons made during one test.
class ProtocolGuard {
  public:
    // Forces the protocol choice for every icon made while the guard lives. The destructor hands
    // the choice back with nullopt, even when an assertion ends the test early. Copying is deleted
    // so the reset runs once.
    explicit ProtocolGuard(bool statusNotifier) {
        TrayDriver::decideProtocolForTests(statusNotifier);
    }
    ~ProtocolGuard() { TrayDriver::decideProtocolForTests(std::nullopt); }
    ProtocolGuard(const ProtocolGuard&) = delete;
    ProtocolGuard& operator=(const ProtocolGuard&) = delete;
};

// With the status-notifier protocol forced, the driver makes only the item and no QSystemTrayIcon.
// The item's Activate alone counts as a double-click, while SecondaryActivate is ignored.
TEST_F(TrayTest, AStatusNotifierItemOpensOnItsActivationAndTheX11TrayOnTheDoubleClick) {
    ProtocolGuard statusNotifier(true);
    TrayForm form;
    form.Tray.setVisible(true);
    TrayDriver& driver = *qt.tray(form.Tray);
    ASSERT_TRUE(driver.statusNotifier());
    ASSERT_NE(driver.item(), nullptr);
    EXPECT_FALSE(driver.iconMade());  // never two icons
    int doubleClicks = 0;
    form.Tray.onDblClick = [&] { ++doubleClicks; };
    // The panel's click on the item (its Activate): there is no double-click there.
    driver.item()->activate();
    EXPECT_EQ(doubleClicks, 1);
    // Its middle click (SecondaryActivate) does nothing.
    driver.item()->secondaryActivate();
    EXPECT_EQ(doubleClicks, 1);

    // On the X11 tray the first click of a double-click does nothing.
    TrayDriver::decideProtocolForTests(false);
    TrayForm x11;
    x11.Tray.setVisible(true);
    TrayDriver& x11Driver = *qt.tray(x11.Tray);
    EXPECT_FALSE(x11Driver.statusNotifier());
    int x11DoubleClicks = 0;
    x11.Tray.onDblClick = [&] { ++x11DoubleClicks; };
    emit x11Driver.qtIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(x11DoubleClicks, 0);
    emit x11Driver.qtIcon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(x11DoubleClicks, 1);
}

// notificationBody turns "\r", "\r\n" and "\n" each into one "\n", and escapes <, & and > only
// when markup is true. Example: "One.\r\nTwo.\nThree.\r" gives "One.\nTwo.\nThree.\n", where the
// "\r\n" pair yields one break, not two. balloonLines does the line conversion alone.
TEST(BalloonTextTest, ACarriageReturnEndsALineAndMarkupIsEscapedWhereTheServerReadsIt) {
    struct Case {
        const char* text;
        bool markup;
        const char* shown;
    };
    const Case cases[] = {
        {"Support for a new blocklist has been added!\rYou may need to adjust settings.", false,
         "Support for a new blocklist has been added!\nYou may need to adjust settings."},
        {"One.\r\nTwo.\nThree.\r", false, "One.\nTwo.\nThree.\n"},
        {"Checking for updates...", true, "Checking for updates..."},
        {"a < b & c > d\rnext", true, "a &lt; b &amp; c &gt; d\nnext"},
        {"a < b & c", false, "a < b & c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(notificationBody(QString::fromUtf8(c.text), c.markup).toStdString(), c.shown);
    }
    EXPECT_EQ(balloonLines(QStringLiteral("a\rb")), QStringLiteral("a\nb"));
}

// The exit item has to work while showModal runs its own loop. when() opens the menu and triggers
// the exit action once the modal form is visible, and the handler closes the modal so that
// showModal returns and the count can be checked.
TEST_F(TrayTest, TheTrayMenuWorksWhileAModalFormRuns) {
    TrayForm form;
    TestForm modal("Modal");
    form.show();
    form.Tray.setVisible(true);
    TrayDriver& driver = *qt.tray(form.Tray);
    int exits = 0;
    form.Exit.onClick = [&] {
        ++exits;
        modal.close();
    };
    when([&] { return modal.visible(); },
         [&] {
             emit driver.menu().aboutToShow();
             driver.menu().actions()[2]->trigger();
         });
    modal.showModal();
    EXPECT_EQ(exits, 1);
}

// The offscreen platform has no tray, so showBalloon returns false both before and after the icon
// is shown. graceExpired then shows the form once, firing onShow once. A second graceExpired after
// hide() does nothing, and the form stays hidden.
TEST_F(TrayTest, WithoutANotificationAreaBalloonsAreRefusedAndTheWindowShowsOnce) {
    TrayForm form;
    int onShows = 0;
    form.onShow = [&] { ++onShows; };
    ASSERT_FALSE(app.backend().trayAvailable());
    EXPECT_FALSE(form.Tray.showBalloon("Zu Rodidaziz Uzovavu", "Checking for updates...",
                                       BalloonIcon::Info, 10000));
    form.Tray.setVisible(true);
    EXPECT_FALSE(form.Tray.showBalloon("Zu Rodidaziz Uzovavu", "Checking for updates...",
                                       BalloonIcon::Info, 10000));
    TrayDriver& driver = *qt.tray(form.Tray);
    driver.graceExpired();  // the seconds of grace are over and no tray came
    EXPECT_TRUE(driver.fellBackToWindow());
    EXPECT_TRUE(form.visible());
    EXPECT_EQ(onShows, 1);
    form.hide();
    driver.graceExpired();  // only once
    EXPECT_FALSE(form.visible());
}

using ShellTest = QtTest;

// moveToTrash moves a folder with its contents, or a single file, into Trash/files below the data
// home and writes an info/<name>.trashinfo entry. A path that does not exist returns false.
TEST_F(ShellTest, MoveToTrashPutsFilesAndFoldersIntoTheUsersTrash) {
    zr::test::TempAppFolder folder;
    folder.write("temp/versions.zusf", "[a]\r\nversion=1\r\n");
    folder.write("note.txt", "x");
    platform::Shell& shell = qtShell();
    EXPECT_TRUE(shell.moveToTrash(folder.file("temp").string()));
    EXPECT_TRUE(shell.moveToTrash(folder.file("note.txt").string()));
    EXPECT_FALSE(folder.exists("temp"));
    EXPECT_FALSE(folder.exists("note.txt"));
    // The trash is looked for below the temporary folder's data home, not the user's own.
    const auto trash = folder.dataHome() / "Trash";
    EXPECT_TRUE(std::filesystem::exists(trash / "files" / "temp" / "versions.zusf"));
    EXPECT_TRUE(std::filesystem::exists(trash / "files" / "note.txt"));
    EXPECT_TRUE(std::filesystem::exists(trash / "info" / "temp.trashinfo"));
    EXPECT_FALSE(shell.moveToTrash(folder.file("missing").string()));
}

TEST_F(ShellTest, OpenUrlRefusesWhatIsNoAddress) {
    EXPECT_FALSE(qtShell().openUrl("not an address"));
    EXPECT_FALSE(qtShell().openUrl(""));
}

// Restores one environment variable when it goes.
class EnvGuard {
  public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    // Restores the saved value, or unsets the variable if it was unset when the guard was made.
    ~EnvGuard() {
        if (saved_) {
            setenv(name_, saved_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    const char* name_;
    std::optional<std::string> saved_;
};

// desktopAvailable is true when DISPLAY is non-empty, when WAYLAND_DISPLAY is set, or when
// QT_QPA_PLATFORM names a platform. An empty DISPLAY counts as none. Each true case is checked
// with the other two variables unset.
TEST(EnvironmentTest, DesktopNeedsADisplayOrAnExplicitPlatform) {
    EnvGuard platform("QT_QPA_PLATFORM");
    EnvGuard display("DISPLAY");
    EnvGuard wayland("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(desktopAvailable());
    setenv("DISPLAY", "", 1);
    EXPECT_FALSE(desktopAvailable());
    setenv("DISPLAY", ":0", 1);
    EXPECT_TRUE(desktopAvailable());
    unsetenv("DISPLAY");
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(desktopAvailable());
    unsetenv("WAYLAND_DISPLAY");
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    EXPECT_TRUE(desktopAvailable());
}

// prepareRuntimeDir replaces a missing XDG_RUNTIME_DIR, or one that others may read, with
// $TMPDIR/runtime-<effective uid> made with mode 0700. Example: euid 1000 gives tmp/runtime-1000.
// A folder already private to its owner is kept.
TEST(EnvironmentTest, RuntimeFolderIsMadePrivateWhenMissingOrOpenToOthers) {
    EnvGuard runtime("XDG_RUNTIME_DIR");
    EnvGuard temp("TMPDIR");
    zr::test::TempAppFolder folder;  // a private TMPDIR of our own below its root
    const std::filesystem::path tmp = folder.root() / "tmp";
    std::filesystem::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);
    const std::string expected = (tmp / ("runtime-" + std::to_string(geteuid()))).string();

    unsetenv("XDG_RUNTIME_DIR");
    prepareRuntimeDir();
    ASSERT_NE(std::getenv("XDG_RUNTIME_DIR"), nullptr);
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), expected);
    struct stat info {};
    ASSERT_EQ(stat(expected.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits and drops the file-type bits, so 0700 means
    // owner rwx and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::filesystem::path open = folder.root() / "open";
    std::filesystem::create_directories(open);
    // The explicit chmod gives the folder group and other read access regardless of the umask that
    // create_directories used.
    chmod(open.c_str(), 0755);
    setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
    prepareRuntimeDir();
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), expected);

    // A proper one is left alone.
    setenv("XDG_RUNTIME_DIR", folder.runtimeDir().c_str(), 1);
    prepareRuntimeDir();
    EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), folder.runtimeDir().string());
}

}  // namespace
}  // namespace zr::ui::qt::testing
