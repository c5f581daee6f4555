// Showing, modal loops, closing and minimizing of forms on real Qt windows.

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <stdexcept>

#include "qt_fixture.h"

namespace zr::ui::qt::testing {
namespace {

using FormContractTest = QtTest;

// Checks the life cycle of forms on real Qt windows. show() runs onShow before the window appears,
// and showModal() runs a loop that disables the other visible forms and restores them afterwards.
// Close and minimize requests from the window pass through the model's handlers, and border styles
// and icons set the window flags. The tests also cover placement, tab order and the default and
// cancel buttons. Steps that must happen while a call blocks are registered beforehand with
// when(), which runs them once its condition holds.
TEST_F(FormContractTest, OnShowRunsBeforeTheWindowAppearsThenItShowsAtItsClientSize) {
    TestForm form("Form1", "First form");
    bool windowVisibleDuringOnShow = true;
    int onShows = 0;
    form.onShow = [&] {
        ++onShows;
        FormWindow* shown = qt.existingWindow(form);
        windowVisibleDuringOnShow = shown != nullptr && shown->isVisible();
    };
    form.show();
    EXPECT_EQ(onShows, 1);
    EXPECT_FALSE(windowVisibleDuringOnShow);
    FormWindow& shown = window(form);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_EQ(shown.windowTitle(), "First form");
    EXPECT_EQ(shown.client().size(), QSize(300, 200));
    // Without a menu bar the window and its client area have the same 300 by 200 size.
    EXPECT_EQ(shown.size(), QSize(300, 200));  // no menu: the window is its client area

    const int raises = raisesReported();
    // onShow does not run again; raisesReported goes up by one instead.
    form.show();  // visible already: only brought to the front
    EXPECT_EQ(onShows, 1);
    EXPECT_EQ(raisesReported(), raises + 1);
    form.hide();
    EXPECT_FALSE(shown.isVisible());
    form.show();
    // After hide(), showing the form again runs onShow a second time.
    EXPECT_EQ(onShows, 2);
}

TEST_F(FormContractTest, FailureInOnShowIsShownInTheErrorBoxAndTheFormStillShows) {
    TestForm form("Form1");
    form.onShow = [] { throw std::runtime_error("Cannot read the list"); };
    QString title, text;
    // The message box blocks form.show(), so the test registers beforehand how to read and close
    // it.
    when([] { return openMessageBox() != nullptr; },
         [&] {
             QMessageBox* box = openMessageBox();
             title = box->windowTitle();
             text = box->text();
             box->button(QMessageBox::Ok)->click();
         });
    form.show();
    EXPECT_EQ(title, "Zu Rodidaziz Uzovavu");
    // The exception text is shown with a full stop added at its end.
    EXPECT_EQ(text, "Cannot read the list.");
    EXPECT_TRUE(form.visible());
    EXPECT_TRUE(window(form).isVisible());
}

TEST_F(FormContractTest, ModalLoopBlocksOnlyTheFormsItDisabledWhileTimersTick) {
    TestForm main("Main");
    TestForm other("Other");
    TestForm hidden("Hidden");
    TestForm modal("Modal");
    main.show();
    other.show();
    other.setEnabled(false);  // disabled before: stays so afterwards
    int mainClicks = 0;
    main.Button1.onClick = [&] { ++mainClicks; };
    modal.Button1.setModalResult(ModalResult::Ok);

    Timer timer(main, "Timer1", 10);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };

    bool mainEnabledInside = true;
    bool hiddenEnabledInside = false;
    // Waiting for three ticks shows that timers keep firing while the modal loop runs.
    when([&] { return modal.visible() && ticks >= 3; },
         [&] {
             mainEnabledInside = main.enabled();
             // The hidden form was never shown, and only forms it disables are blocked, so it
             // stays enabled.
             hiddenEnabledInside = hidden.enabled();
             // The user clicks the blocked window: nothing happens, and it keeps its look.
             click(widget(main.Button1));
             EXPECT_TRUE(widget(main.Button1).isEnabled());
             // Button1 of the modal form carries ModalResult::Ok, so this click ends the loop with
             // Ok.
             click(widget(modal.Button1));
         });
    EXPECT_EQ(modal.showModal(), ModalResult::Ok);
    EXPECT_FALSE(mainEnabledInside);
    EXPECT_TRUE(hiddenEnabledInside);
    EXPECT_EQ(mainClicks, 0);
    EXPECT_GE(ticks, 3);
    EXPECT_TRUE(main.enabled());
    // other was disabled before the modal loop, so the loop does not enable it again.
    EXPECT_FALSE(other.enabled());
    EXPECT_FALSE(modal.visible());
    EXPECT_FALSE(window(modal).isVisible());

    click(widget(main.Button1));  // usable again
    EXPECT_EQ(mainClicks, 1);
}

TEST_F(FormContractTest, ShowingAVisibleFormModallyFailsWithTheExactText) {
    TestForm form("Form1");
    form.show();
    try {
        // A form that is already visible cannot be shown modally; the call throws and the window
        // stays as it was.
        form.showModal();
        FAIL() << "showModal on a visible form returned";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot make a visible window modal");
    }
    EXPECT_TRUE(window(form).isVisible());
}

TEST_F(FormContractTest, TerminateClosesAnOpenModalFormAtOnce) {
    TestForm main("Main");
    TestForm modal("Modal");
    when([&] { return modal.visible(); }, [&] { app.terminate(); });
    // terminate ends the modal loop right away, and showModal returns Cancel.
    EXPECT_EQ(modal.showModal(), ModalResult::Cancel);
    EXPECT_FALSE(window(modal).isVisible());
}

TEST_F(FormContractTest, TheCloseBoxAsksTheModelAndTheMainFormEndsTheProgram) {
    TestForm main("Main");
    TestForm other("Other");
    bool allow = false;
    int queries = 0;
    other.onCloseQuery = [&](bool& canClose) {
        ++queries;
        canClose = allow;
    };
    other.show();
    // onCloseQuery set canClose to false, so the window stays open.
    window(other).close();  // the window manager's close request
    EXPECT_EQ(queries, 1);
    EXPECT_TRUE(other.visible());
    EXPECT_TRUE(window(other).isVisible());
    allow = true;
    window(other).close();
    EXPECT_FALSE(other.visible());
    EXPECT_FALSE(window(other).isVisible());
    // Closing other hides it without ending the program.
    EXPECT_FALSE(app.terminated());

    main.show();
    window(main).close();
    // Closing main, by contrast, ends the program.
    EXPECT_TRUE(app.terminated());
}

TEST_F(FormContractTest, CloseBoxOfADisabledFormDoesNothing) {
    TestForm main("Main");
    int queries = 0;
    main.onCloseQuery = [&](bool&) { ++queries; };
    main.show();
    main.setEnabled(false);
    window(main).close();
    // A disabled form never asks onCloseQuery, so the close request changes nothing.
    EXPECT_EQ(queries, 0);
    EXPECT_TRUE(main.visible());
}

TEST_F(FormContractTest, MinimizingTheWindowGoesThroughTheModel) {
    TestForm main("Main");
    int minimized = 0;
    main.onMinimize = [&] {
        ++minimized;
        main.hide();  // as a form that minimizes to the tray does
    };
    main.show();
    window(main).showMinimized();
    // Minimizing in Qt reaches the model's onMinimize on a later turn of the event loop.
    ASSERT_TRUE(runUntil([&] { return minimized == 1; }));
    EXPECT_EQ(main.windowState(), WindowState::Minimized);
    EXPECT_FALSE(window(main).isVisible());

    // The model still holds Minimized after the hide, so it is set back to Normal before showing,
    // or the window would come back minimized.
    main.setWindowState(WindowState::Normal);
    main.show();
    EXPECT_TRUE(window(main).isVisible());
    EXPECT_FALSE(window(main).isMinimized());
}

// One frame setup: every flag in present must be set and every flag in absent must be clear.
struct FrameCase {
    const char* name;
    BorderStyle border;
    BorderIcons icons;
    Qt::WindowFlags present;
    Qt::WindowFlags absent;
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameTest : public QtTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTest, BorderAndTitleBarButtonsAsDesigned) {
    const FrameCase& c = GetParam();
    TestForm form("Form1");
    form.setBorderStyle(c.border);
    form.setBorderIcons(c.icons);
    form.show();
    FormWindow& shown = window(form);
    // Masking with present and comparing to present requires all of those flags, not just one.
    EXPECT_EQ(shown.windowFlags() & c.present, c.present);
    EXPECT_EQ(shown.windowFlags() & c.absent, Qt::WindowFlags());
    // Any border other than Sizeable fixes the window's size, so its minimum and maximum are the
    // same.
    if (c.border != BorderStyle::Sizeable) {
        EXPECT_EQ(shown.minimumSize(), shown.maximumSize());  // fixed size
    }
}

// Each instance is named after its case, for example
// Frames/FrameTest.BorderAndTitleBarButtonsAsDesigned/MainWindow.
INSTANTIATE_TEST_SUITE_P(Frames, FrameTest,
                         ::testing::Values(
                             // The main window: system menu and minimize, no maximize.
                             FrameCase{"MainWindow",
                                       BorderStyle::Single,
                                       {true, true, false},
                                       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint,
                                       Qt::WindowMaximizeButtonHint},
                             // Update and settings windows: the close box only.
                             FrameCase{"CloseBoxOnly",
                                       BorderStyle::Single,
                                       {true, false, false},
                                       Qt::WindowCloseButtonHint,
                                       Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint},
                             // Selection window: no title-bar buttons at all.
                             FrameCase{"NoButtons",
                                       BorderStyle::Single,
                                       {false, false, false},
                                       Qt::WindowTitleHint,
                                       Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                           Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint},
                             // About window: a dialog frame never has minimize or maximize.
                             FrameCase{
                                 "DialogFrame",
                                 BorderStyle::Dialog,
                                 {true, true, true},
                                 Qt::Dialog | Qt::WindowCloseButtonHint,
                                 Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(FormContractTest, CentredFormsSitInTheMiddleOfTheScreen) {
    TestForm form("Form1");
    form.setPosition(FormPosition::DesktopCenter);
    form.show();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect placed = window(form).frameGeometry();
    // A tolerance of 2 px allows for rounding when the frame or the available area has an odd
    // size.
    EXPECT_LE(std::abs(placed.center().x() - area.center().x()), 2);
    EXPECT_LE(std::abs(placed.center().y() - area.center().y()), 2);
}

TEST_F(FormContractTest, TheFirstControlInTabOrderHasTheFocusWhenTheFormOpens) {
    TestForm form("Form1");
    form.ListView1.setTabOrder(0);
    form.CheckBox1.setTabOrder(1);
    form.Button1.setTabOrder(2);
    form.show();
    // The window is activated so that focus is set inside it.
    window(form).activateWindow();
    // The control with tab order 0 receives focus first.
    EXPECT_EQ(window(form).focusWidget(), &widget(form.ListView1));
    // Tab leaves the list (it does not walk its cells) for the next control in order.
    QTest::keyClick(&widget(form.ListView1), Qt::Key_Tab);
    EXPECT_EQ(window(form).focusWidget(), &widget(form.CheckBox1));
    QTest::keyClick(&widget(form.CheckBox1), Qt::Key_Tab);
    EXPECT_EQ(window(form).focusWidget(), &widget(form.Button1));
}

TEST_F(FormContractTest, EnterClicksTheDefaultButtonAndEscapeTheCancelButton) {
    TestForm form("Form1");
    Button cancel(form, "Cancel");
    cancel.setBounds(100, 10, 80, 25);
    cancel.setCaption("Cancel");
    form.Button1.setDefault(true);
    cancel.setCancel(true);
    form.Button1.setModalResult(ModalResult::Ok);
    cancel.setModalResult(ModalResult::Cancel);
    when([&] { return form.visible(); },
         [&] { QTest::keyClick(&widget(form.Label1), Qt::Key_Return); });
    EXPECT_EQ(form.showModal(), ModalResult::Ok);
    when([&] { return form.visible(); },
         [&] { QTest::keyClick(&widget(form.Label1), Qt::Key_Escape); });
    // The first modal run ended by hiding the form, so it can be shown modally again.
    EXPECT_EQ(form.showModal(), ModalResult::Cancel);
}

}  // namespace
}  // namespace zr::ui::qt::testing
