// Forms on Win32: client sizes, frames, show and hide, modal loops, the close box, keys.

#include <stdexcept>

#include "win32_fixture.h"

namespace zr::ui::win32::testing {
namespace {

using FormTest = Win32Test;

// The client rectangle always starts at (0, 0), so right and bottom are the width and height.
SIZE clientSize(HWND hwnd) {
    RECT rect{};
    GetClientRect(hwnd, &rect);
    return {rect.right, rect.bottom};
}

TEST_F(FormTest, OnShowRunsBeforeTheWindowAppearsThenItShowsAtItsClientSize) {
    TestForm form("Form1", "First form");
    // Starts as true, so a false result can only come from the check inside onShow.
    bool visibleDuringOnShow = true;
    int onShows = 0;
    form.onShow = [&] {
        ++onShows;
        // existingWindow is used so the handler looks at the window the form already has.
        FormWindow* shown = win.existingWindow(form);
        visibleDuringOnShow = shown != nullptr && IsWindowVisible(shown->hwnd()) != FALSE;
    };
    form.show();
    EXPECT_EQ(onShows, 1);
    EXPECT_FALSE(visibleDuringOnShow);
    HWND hwnd = window(form);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(windowText(hwnd), "First form");
    const SIZE size = clientSize(hwnd);
    EXPECT_EQ(size.cx, 300);
    EXPECT_EQ(size.cy, 200);
    // Showing a visible form must not run onShow again. A show after hide does run it, which
    // brings the count to 2.
    form.show();  // visible already: only brought to the front
    EXPECT_EQ(onShows, 1);
    form.hide();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    form.show();
    EXPECT_EQ(onShows, 2);
}

TEST_F(FormTest, AMenuBarSitsAboveTheDesignedClientArea) {
    TestForm form("Form1");
    MainMenu menu(form, "MainMenu1");
    menu.add("Plik1", "&File").add("Wyjd1", "E&xit");
    menu.add("Pomoc1", "&Help").add("Oprogramie2", "&About");
    form.setMenu(&menu);
    // The client size is set before show. The menu bar's height must be added to the frame, not
    // taken from the designed 529 x 286.
    form.setClientSize(529, 286);
    form.show();
    HWND hwnd = window(form);
    ASSERT_NE(GetMenu(hwnd), nullptr);
    EXPECT_EQ(GetMenuItemCount(GetMenu(hwnd)), 2);
    const SIZE size = clientSize(hwnd);
    EXPECT_EQ(size.cx, 529);
    EXPECT_EQ(size.cy, 286);
}

TEST_F(FormTest, FailureInOnShowIsShownInTheErrorBoxAndTheFormStillShows) {
    app.setTitle("Zu Rodidaziz Uzovavu");
    TestForm form("Form1");
    form.onShow = [] { throw std::runtime_error("Cannot read the list"); };
    std::string title;
    std::string text;
    bool errorIcon = false;
    // The box opens inside show, in a nested loop. when runs the reading and the OK press from
    // there, so form.show() can return.
    when([] { return openMessageBox() != nullptr; },
         [&] {
             HWND box = openMessageBox();
             title = windowText(box);
             text = boxText(box);
             errorIcon = reinterpret_cast<HICON>(SendDlgItemMessageW(
                             box, 1088, STM_GETICON, 0, 0)) == LoadIconW(nullptr, IDI_ERROR);
             press(box, IDOK);
         });
    form.show();
    EXPECT_EQ(title, "Zu Rodidaziz Uzovavu");
    // The handler threw "Cannot read the list", and the box shows it with a full stop added.
    EXPECT_EQ(text, "Cannot read the list.");
    EXPECT_TRUE(errorIcon);
    EXPECT_TRUE(form.visible());
    EXPECT_TRUE(IsWindowVisible(window(form)));
}

TEST_F(FormTest, ModalLoopDisablesOnlyTheVisibleEnabledFormsWhileTimersTick) {
    TestForm main("Main");
    TestForm other("Other");
    TestForm hidden("Hidden");
    TestForm modal("Modal");
    main.show();
    other.show();
    other.setEnabled(false);  // disabled before: stays so afterwards
    modal.Button1.setModalResult(ModalResult::Ok);
    Timer timer(main, "Timer1", 10);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };

    // Each flag starts opposite to what is expected, so a pass proves the check inside the loop
    // ran.
    bool mainWindowEnabledInside = true;
    bool hiddenEnabledInside = false;
    bool modalWindowEnabledInside = false;
    // The click waits for at least three ticks of the timer on main, which proves timers keep
    // running during the modal loop. Button1's modal result ends showModal with Ok.
    when([&] { return modal.visible() && ticks >= 3; },
         [&] {
             mainWindowEnabledInside = IsWindowEnabled(window(main)) != FALSE;
             modalWindowEnabledInside = IsWindowEnabled(window(modal)) != FALSE;
             hiddenEnabledInside = hidden.enabled();
             click(control(modal.Button1));
         });
    EXPECT_EQ(modal.showModal(), ModalResult::Ok);
    EXPECT_FALSE(mainWindowEnabledInside);
    EXPECT_TRUE(modalWindowEnabledInside);
    EXPECT_TRUE(hiddenEnabledInside);
    EXPECT_GE(ticks, 3);
    EXPECT_TRUE(IsWindowEnabled(window(main)));
    // "other" was disabled before the modal loop, so it must not be re-enabled when the loop ends.
    // "hidden" was never shown, so it is left untouched.
    EXPECT_FALSE(IsWindowEnabled(window(other)));
    EXPECT_FALSE(IsWindowVisible(window(modal)));
}

TEST_F(FormTest, TerminateClosesAnOpenModalFormAtOnce) {
    TestForm main("Main");
    TestForm modal("Modal");
    // terminate is called while the modal form is up. showModal must then return Cancel and hide
    // the form without any button being pressed.
    when([&] { return modal.visible(); }, [&] { app.terminate(); });
    EXPECT_EQ(modal.showModal(), ModalResult::Cancel);
    EXPECT_FALSE(IsWindowVisible(window(modal)));
}

TEST_F(FormTest, TheCloseBoxAsksTheModelAndTheMainFormEndsTheProgram) {
    TestForm main("Main");
    TestForm other("Other");
    bool allow = false;
    int queries = 0;
    other.onCloseQuery = [&](bool& canClose) {
        ++queries;
        canClose = allow;
    };
    main.show();
    other.show();
    // WM_CLOSE is sent the way the close box sends it. onCloseQuery runs once, and with canClose
    // false the window stays.
    SendMessageW(window(other), WM_CLOSE, 0, 0);
    EXPECT_EQ(queries, 1);
    EXPECT_TRUE(IsWindowVisible(window(other)));
    allow = true;
    SendMessageW(window(other), WM_CLOSE, 0, 0);
    // Closing a form other than main only hides it; the program goes on.
    EXPECT_FALSE(other.visible());
    EXPECT_FALSE(IsWindowVisible(window(other)));
    EXPECT_FALSE(app.terminated());
    // A disabled window's close box does nothing.
    main.setEnabled(false);
    SendMessageW(window(main), WM_CLOSE, 0, 0);
    // While main is disabled, its close box is ignored. Once main is enabled again, closing it
    // ends the program.
    EXPECT_FALSE(app.terminated());
    main.setEnabled(true);
    SendMessageW(window(main), WM_CLOSE, 0, 0);
    EXPECT_TRUE(app.terminated());
}

TEST_F(FormTest, MinimizingTheWindowGoesThroughTheModel) {
    TestForm form("Form1");
    int minimized = 0;
    form.onMinimize = [&] { ++minimized; };
    form.show();
    // The window is minimized outside the model. The model must notice through the window's
    // messages, so runUntil pumps the loop until onMinimize has run.
    ShowWindow(window(form), SW_MINIMIZE);
    ASSERT_TRUE(runUntil([&] { return minimized == 1; }));
    EXPECT_EQ(form.windowState(), WindowState::Minimized);
    form.bringToFront();
    EXPECT_FALSE(IsIconic(window(form)));
    EXPECT_EQ(form.windowState(), WindowState::Normal);
}

// Every bit in present must be set in the window style, and every bit in absent must be clear.
struct FrameCase {
    const char* name;
    BorderStyle border;
    BorderIcons icons;
    LONG present;
    LONG absent;
};

// gtest calls this to print a case by its name instead of its raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameTest : public Win32Test, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, BorderAndTitleBarButtonsAsDesigned) {
    const FrameCase& c = GetParam();
    TestForm form("Form1");
    form.setBorderStyle(c.border);
    form.setBorderIcons(c.icons);
    form.show();
    const LONG style = static_cast<LONG>(GetWindowLongPtrW(window(form), GWL_STYLE));
    EXPECT_EQ(style & c.present, c.present);
    EXPECT_EQ(style & c.absent, 0);
    // Whatever the frame, the client area keeps its designed 300 x 200.
    const SIZE size = clientSize(window(form));
    EXPECT_EQ(size.cx, 300);
    EXPECT_EQ(size.cy, 200);
}

// An absent mask of 0 leaves nothing to check for that case. The name generator turns each case's
// name into the test's name, so names must be valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Frames, FrameTest,
                         ::testing::Values(
                             // The main window: system menu and minimize, no maximize, fixed size.
                             FrameCase{"MainWindow",
                                       BorderStyle::Single,
                                       {true, true, false},
                                       WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                       WS_MAXIMIZEBOX | WS_THICKFRAME},
                             // Update and settings windows: the close box only.
                             FrameCase{"CloseBoxOnly",
                                       BorderStyle::Single,
                                       {true, false, false},
                                       WS_CAPTION | WS_SYSMENU,
                                       WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME},
                             // Selection window: no title-bar buttons at all.
                             FrameCase{"NoButtons",
                                       BorderStyle::Single,
                                       {false, false, false},
                                       WS_CAPTION,
                                       WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX},
                             // About window: a dialog frame never has minimize or maximize.
                             FrameCase{"DialogFrame",
                                       BorderStyle::Dialog,
                                       {true, true, true},
                                       WS_CAPTION | WS_SYSMENU,
                                       WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME},
                             FrameCase{"Sizeable",
                                       BorderStyle::Sizeable,
                                       {true, true, true},
                                       WS_CAPTION | WS_THICKFRAME | WS_MAXIMIZEBOX,
                                       0}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FormTest, CentredFormsSitInTheMiddleOfTheWorkArea) {
    TestForm form("Form1");
    form.setPosition(FormPosition::DesktopCenter);
    form.show();
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT placed{};
    GetWindowRect(window(form), &placed);
    // Midpoints are compared within 2 pixels to allow for rounding when halving odd sizes. The
    // work area is used, not the whole screen.
    EXPECT_LE(std::abs((placed.left + placed.right) / 2 - (area.left + area.right) / 2), 2);
    EXPECT_LE(std::abs((placed.top + placed.bottom) / 2 - (area.top + area.bottom) / 2), 2);
}

TEST_F(FormTest, TabFollowsTheDesignedOrderFromTheFirstControl) {
    TestForm form("Form1");
    form.ListView1.setTabOrder(0);
    form.CheckBox1.setTabOrder(1);
    form.Button1.setTabOrder(2);
    // CheckBox1 gets a tab stop explicitly, so Tab stops on it between the list and the button.
    form.CheckBox1.setTabStop(true);
    form.show();
    EXPECT_EQ(GetFocus(), control(form.ListView1));
    // The Tab key is posted so it passes through the form's message loop, where key navigation is
    // handled. Focus moves later, so runUntil waits for it.
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    ASSERT_TRUE(runUntil([&] { return GetFocus() == control(form.CheckBox1); }));
    PostMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 0);
    ASSERT_TRUE(runUntil([&] { return GetFocus() == control(form.Button1); }));
}

TEST_F(FormTest, EnterClicksTheDefaultButtonAndEscapeTheCancelButton) {
    TestForm form("Form1");
    Button cancel(form, "Cancel");
    cancel.setBounds(100, 10, 80, 25);
    cancel.setCaption("Cancel");
    form.Button1.setDefault(true);
    cancel.setCancel(true);
    form.Button1.setModalResult(ModalResult::Ok);
    cancel.setModalResult(ModalResult::Cancel);
    form.ListView1.setTabOrder(0);
    when([&] { return form.visible(); },
         [&] { PostMessageW(control(form.ListView1), WM_KEYDOWN, VK_RETURN, 0); });
    EXPECT_EQ(form.showModal(), ModalResult::Ok);
    when([&] { return form.visible(); },
         [&] { PostMessageW(control(form.ListView1), WM_KEYDOWN, VK_ESCAPE, 0); });
    EXPECT_EQ(form.showModal(), ModalResult::Cancel);
}

}  // namespace
}  // namespace zr::ui::win32::testing
