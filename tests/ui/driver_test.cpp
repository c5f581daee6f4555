/*
 * Checks the simulated user and the headless backend's scenario rules. Each user action (click,
 * tray double-click, close box) returns whether it went through, and it refuses anything a real
 * user could not reach in the current form, parent and control state. Rules registered with
 * whenShown or when run inside whatever message loop is active, including modal ones, so a test
 * can play a scenario from within showModal. Timers run on the backend's virtual clock, so
 * expected times are exact milliseconds.
 */
#include "ui_fixture.h"

namespace zr::ui::testing {
namespace {

using DriverTest = UiTest;

// One row of the refusal table. Only the Usable row has all five states true; every other row
// turns exactly one of them off, so each refusal has a single cause.
struct RefusalCase {
    const char* name;
    bool formVisible;
    bool formEnabled;
    bool panelEnabled;
    bool buttonEnabled;
    bool buttonVisible;
    bool clickable;
};

class ClickRefusalTest : public UiTest, public ::testing::WithParamInterface<RefusalCase> {};

// A button and a check box share the panel, so the refusal rule is checked for two control kinds.
// An accepted click fires onClick or toggles the check; a refused one must do neither and leave a
// reason.
TEST_P(ClickRefusalTest, ClicksOnlyWhatAUserCouldClick) {
    const RefusalCase& c = GetParam();
    TestForm form("Form1");
    Panel panel(form, "Panel1");
    form.Button1.setParent(&panel);
    form.CheckBox1.setParent(&panel);
    // The form is shown only when the row asks, and before the enabled flags are applied, so
    // showing cannot reset them.
    if (c.formVisible) form.show();
    form.setEnabled(c.formEnabled);
    panel.setEnabled(c.panelEnabled);
    // Both controls get the same flags, so one row covers the button and the check box alike.
    for (Control* control :
         {static_cast<Control*>(&form.Button1), static_cast<Control*>(&form.CheckBox1)}) {
        control->setEnabled(c.buttonEnabled);
        control->setVisible(c.buttonVisible);
    }
    int clicks = 0;
    form.Button1.onClick = [&] { ++clicks; };
    EXPECT_EQ(user.click(form.Button1), c.clickable);
    EXPECT_EQ(user.click(form.CheckBox1), c.clickable);
    EXPECT_EQ(clicks, c.clickable ? 1 : 0);
    // A refused click must leave the box unchecked, which shows the refusal happens before any
    // state changes.
    EXPECT_EQ(form.CheckBox1.checked(), c.clickable);
    // This reads the reason left by the last click, the check box one: it is empty only when that
    // click went through.
    EXPECT_EQ(user.lastRefusal().empty(), c.clickable);
}

// The lambda names each instance after its row, so a failure reports which condition broke the
// click.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClickRefusalTest,
    ::testing::Values(RefusalCase{"Usable", true, true, true, true, true, true},
                      RefusalCase{"FormHidden", false, true, true, true, true, false},
                      RefusalCase{"FormDisabled", true, false, true, true, true, false},
                      RefusalCase{"ParentDisabled", true, true, false, true, true, false},
                      RefusalCase{"ControlDisabled", true, true, true, false, true, false},
                      RefusalCase{"ControlHidden", true, true, true, true, false, false}),
    [](const auto& test) { return std::string(test.param.name); });

// The main window with its tray icon, tray menu and main menu, as the program has them.
class TrayForm : public TestForm {
  public:
    // Exit sits under File in the main menu. The tray popup holds Restore and a separator "-", and
    // it becomes the icon's menu.
    TrayForm() : TestForm("MainForm", "Zu Rodidaziz Uzovavu") {
        setMenu(&MainMenu1);
        Plik1.add("Wyjd1", "E&xit");
        PopupMenu1.add("Restore1", "Restore");
        PopupMenu1.add("N1", "-");
        CoolTrayIcon1.setPopupMenu(&PopupMenu1);
    }
    // MainMenu1 must stay declared before Plik1, whose initializer adds an item to it, because
    // members are initialized in declaration order.
    MainMenu MainMenu1{*this, "MainMenu1"};
    MenuItem& Plik1 = MainMenu1.add("Plik1", "&File");
    PopupMenu PopupMenu1{*this, "PopupMenu1"};
    TrayIcon CoolTrayIcon1{*this, "CoolTrayIcon1"};
};

// Tray menu items are reached through the icon, not through the form. So Restore stays clickable
// while the modal dialog has disabled the main form, but Exit on that disabled form does not.
TEST_F(DriverTest, TrayMenuWorksWhileTheIconShowsEvenUnderAModalForm) {
    TrayForm main;
    TestForm dialog("Form4", "Update log");
    MenuItem& restore = *main.PopupMenu1.find("Restore1");
    std::vector<std::string> events;
    main.PopupMenu1.onPopup = [&] { events.push_back("popup"); };
    restore.onClick = [&] { events.push_back("restore"); };
    // A refused click opens no popup, so it adds no event.
    EXPECT_FALSE(user.click(restore));  // icon not shown yet
    main.CoolTrayIcon1.setVisible(true);
    main.show();
    backend.whenShown(dialog, [&] {
        EXPECT_FALSE(main.enabled());
        EXPECT_TRUE(user.click(restore));
        EXPECT_FALSE(user.click(*main.MainMenu1.find("Wyjd1")));  // its form is disabled
        EXPECT_FALSE(user.click(*main.PopupMenu1.find("N1")));    // a separator
        dialog.close();
    });
    EXPECT_EQ(dialog.showModal(), ModalResult::Cancel);
    // The second "popup" comes from the separator click: the menu opens, but a separator has no
    // click to fire.
    EXPECT_EQ(events, (std::vector<std::string>{"popup", "restore", "popup"}));
    // Without a system tray the icon cannot be reached, so the same item is refused again even
    // though the icon is still visible.
    backend.setTrayAvailable(false);
    EXPECT_FALSE(user.click(restore));
}

// A main menu item is clickable only while its form is shown, it is enabled and its parent item is
// visible. The single accepted click is the only one counted.
TEST_F(DriverTest, MainMenuItemsNeedTheirFormAndTheirOwnState) {
    TrayForm main;
    MenuItem& exit = *main.MainMenu1.find("Wyjd1");
    int clicks = 0;
    exit.onClick = [&] { ++clicks; };
    EXPECT_FALSE(user.click(exit));  // form hidden
    main.show();
    EXPECT_TRUE(user.click(exit));
    exit.setEnabled(false);
    EXPECT_FALSE(user.click(exit));
    exit.setEnabled(true);
    // Hiding the parent File item hides Exit from the user even though Exit itself is enabled and
    // visible.
    main.Plik1.setVisible(false);
    EXPECT_FALSE(user.click(exit));
    EXPECT_EQ(clicks, 1);
}

// Only the middle attempt has both a visible icon and an available tray, so exactly one
// double-click reaches onDblClick.
TEST_F(DriverTest, DoubleClickOnTheTrayIconNeedsItShownAndATray) {
    TrayForm main;
    int clicks = 0;
    main.CoolTrayIcon1.onDblClick = [&] { ++clicks; };
    EXPECT_FALSE(user.doubleClickTray(main.CoolTrayIcon1));
    main.CoolTrayIcon1.setVisible(true);
    EXPECT_TRUE(user.doubleClickTray(main.CoolTrayIcon1));
    backend.setTrayAvailable(false);
    EXPECT_FALSE(user.doubleClickTray(main.CoolTrayIcon1));
    EXPECT_EQ(clicks, 1);
}

// The close box needs the form visible and enabled and its border icons present. An accepted close
// on a form that is not the main form hides it.
TEST_F(DriverTest, CloseBoxNeedsAnEnabledVisibleFormWithASystemMenu) {
    TestForm main("MainForm");
    TestForm other("Form4");
    EXPECT_FALSE(user.closeBox(other));  // hidden
    other.show();
    other.setEnabled(false);
    EXPECT_FALSE(user.closeBox(other));
    other.setEnabled(true);
    // With all three border icons off there is no system menu, and so no close box.
    other.setBorderIcons({false, false, false});
    EXPECT_FALSE(user.closeBox(other));
    // The default border icons include the system menu again.
    other.setBorderIcons({});
    EXPECT_TRUE(user.closeBox(other));
    EXPECT_FALSE(other.visible());
}

// A whenShown rule fires only on a later change from hidden to shown. It fires once and is then
// removed, which is why the second processMessages adds no run and no rule is left pending.
TEST_F(DriverTest, WhenShownReactsToTheNextShowingOnly) {
    TestForm form("Form1");
    form.show();
    int runs = 0;
    backend.whenShown(form, [&] { ++runs; });
    app.processMessages();
    EXPECT_EQ(runs, 0);  // already visible when the rule was made
    form.hide();
    form.show();
    app.processMessages();
    app.processMessages();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(backend.pendingRules(), 0);
}

// "When the update window shows modally, wait until the check finishes, then click Close."
TEST_F(DriverTest, ChainedRulesPlayAScenarioInsideAModalLoop) {
    // Timer1 is created disabled and is started by onShow. Its tick after 2000 ms enables Close,
    // and Close's Ok result ends the modal loop.
    TestForm main("MainForm");
    TestForm form4("Form4", "Update log");
    Timer check(form4, "Timer1", 2000, false);  // the check, finishing after 2 s
    Button& close = form4.Button1;
    close.setModalResult(ModalResult::Ok);
    close.setEnabled(false);
    form4.onShow = [&] { check.setEnabled(true); };
    check.onTimer = [&] {
        check.setEnabled(false);
        close.setEnabled(true);
    };
    backend.whenShown(form4, [&] {
        EXPECT_TRUE(form4.isModal());
        // The inner rule is registered only once the dialog is showing, so its condition is
        // checked inside the modal loop until the tick makes Close usable.
        backend.when([&] { return close.usable(); }, [&] { EXPECT_TRUE(user.click(close)); });
    });
    main.show();
    main.Button1.onClick = [&] {
        log.push_back(form4.showModal() == ModalResult::Ok ? "ok" : "?");
    };
    // The whole scenario runs inside this click. Its handler opens the modal form, whose loop runs
    // both rules and the timer before showModal returns.
    ASSERT_TRUE(user.click(main.Button1));
    EXPECT_EQ(log, std::vector<std::string>{"ok"});
    // The modal loop moved the clock only to the one tick that unblocked Close.
    EXPECT_EQ(backend.nowMs(), 2000u);
}

// advance(10000) with a 1000 ms timer delivers 10 ticks. The rule is checked as the clock runs, so
// it fires once, at 3000 when ticks reaches 3, and firedAt keeps that value.
TEST_F(DriverTest, AdvanceRunsRulesOutsideAnyLoop) {
    TestForm form("Form1");
    Timer timer(form, "Timer1", 1000);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    std::uint64_t firedAt = 0;
    backend.when([&] { return ticks == 3; }, [&] { firedAt = backend.nowMs(); });
    backend.advance(10000);
    EXPECT_EQ(firedAt, 3000u);
    EXPECT_EQ(ticks, 10);
}

// runUntil moves the clock from tick to tick until the condition holds: four 250 ms ticks end at
// 1000.
TEST_F(DriverTest, RunUntilRunsTheLoopUntilTheConditionHolds) {
    TestForm form("Form1");
    Timer timer(form, "Timer1", 250);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    backend.runUntil([&] { return ticks == 4; }, "four ticks");
    EXPECT_EQ(backend.nowMs(), 1000u);
}

}  // namespace
}  // namespace zr::ui::testing
