/*
 * Checks forms and the application object: showing and hiding, the order of onShow, modal loops
 * that disable other forms and restore them, close handling through onCloseQuery, termination,
 * choice of the main form, component lookup, font inheritance and usability. A failure thrown from
 * a handler becomes an error box carrying the application caption and a full stop. The fixture's
 * answerAllBoxes lets those boxes close. Results are read from form state and from the backend's
 * records of shown forms, raised forms and boxes.
 */
#include <stdexcept>

#include "ui_fixture.h"

namespace zr::ui::testing {
namespace {

using FormTest = UiTest;

// onShow runs while the form is still hidden, so both entries say "hidden". The second show on a
// visible form only brings it to the front, which gives 2 showings and 1 raise.
TEST_F(FormTest, ShowingAHiddenFormRunsOnShowFirstThenMakesItVisible) {
    TestForm form("Form1");
    form.onShow = [&] { log.push_back(form.visible() ? "onShow: visible" : "onShow: hidden"); };
    form.show();
    EXPECT_TRUE(form.visible());
    form.show();  // already visible: only brought to the front
    form.hide();
    form.setVisible(true);
    EXPECT_EQ(log, (std::vector<std::string>{"onShow: hidden", "onShow: hidden"}));
    EXPECT_EQ(backend.timesShown(form), 2);
    EXPECT_EQ(backend.timesBroughtToFront(form), 1);
}

// The exception ends onShow, but the showing goes on. The box text gets a full stop appended and
// the caption is the application title.
TEST_F(FormTest, FailureInOnShowIsReportedAndTheFormStillShows) {
    TestForm form("Form1");
    form.onShow = [] { throw std::runtime_error("Unable to write to settings.dat"); };
    // Without an answer the error box would stay open, and the backend would report the loop as
    // stuck.
    answerAllBoxes();
    form.show();
    EXPECT_TRUE(form.visible());
    ASSERT_EQ(backend.boxes().size(), 1u);
    const MessageBoxSpec& box = backend.boxes()[0].spec;
    EXPECT_EQ(box.caption, "Zu Rodidaziz Uzovavu");
    EXPECT_EQ(box.text, "Unable to write to settings.dat.");
    EXPECT_EQ(box.type, MessageType::Error);
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
}

TEST_F(FormTest, ShowOnVisibleFormRunsNoOnShow) {
    TestForm form("Form1");
    int shows = 0;
    form.onShow = [&] { ++shows; };
    form.show();
    form.show();
    form.setVisible(true);
    EXPECT_EQ(shows, 1);
}

// A show call made from inside onShow does not run onShow again, so the count stays at 1 and the
// form still ends up visible.
TEST_F(FormTest, OnShowThatShowsItsOwnFormDoesNotRecurse) {
    TestForm form("Form1");
    int shows = 0;
    form.onShow = [&] {
        ++shows;
        form.show();
    };
    form.show();
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(form.visible());
}

// A direct showModal on a visible form throws a runtime_error whose text has no full stop. The
// form stays visible and does not become modal.
TEST_F(FormTest, ShowModalOnVisibleFormFailsWithTheExactText) {
    TestForm form("Form1");
    form.show();
    try {
        form.showModal();
        FAIL() << "showModal on a visible form went ahead";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot make a visible window modal");
    }
    EXPECT_TRUE(form.visible());
    EXPECT_FALSE(form.isModal());
}

// The same failure inside a click handler is caught at dispatch and shown as a box with a full
// stop appended. The click itself still counts as delivered.
TEST_F(FormTest, ShowModalOnVisibleFormInAHandlerShowsTheErrorBox) {
    TestForm main("MainForm");
    TestForm other("Form4");
    main.show();
    other.show();
    main.Button1.onClick = [&] { other.showModal(); };
    answerAllBoxes();
    ASSERT_TRUE(user.click(main.Button1));
    ASSERT_EQ(backend.boxes().size(), 1u);
    EXPECT_EQ(backend.boxes()[0].spec.text, "Cannot make a visible window modal.");
}

// Only forms that are visible and enabled when showModal starts get disabled, and only those are
// re-enabled when it returns. So B stays disabled, hidden C is never touched, and the dialog
// itself stays enabled while modal.
TEST_F(FormTest, ModalLoopDisablesOnlyVisibleEnabledFormsAndRestoresThem) {
    TestForm visibleEnabled("A");
    TestForm visibleDisabled("B");
    TestForm hidden("C");
    TestForm dialog("Dialog");
    visibleEnabled.show();
    visibleDisabled.show();
    visibleDisabled.setEnabled(false);
    bool checked = false;
    backend.whenShown(dialog, [&] {
        EXPECT_FALSE(visibleEnabled.enabled());
        EXPECT_FALSE(visibleDisabled.enabled());
        EXPECT_TRUE(hidden.enabled());
        EXPECT_TRUE(dialog.enabled());
        EXPECT_TRUE(dialog.isModal());
        checked = true;
        dialog.setModalResult(ModalResult::Ok);
    });
    EXPECT_EQ(dialog.showModal(), ModalResult::Ok);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(visibleEnabled.enabled());
    EXPECT_FALSE(visibleDisabled.enabled());  // was disabled before: stays so
    EXPECT_TRUE(hidden.enabled());
    EXPECT_FALSE(dialog.visible());
    EXPECT_FALSE(dialog.isModal());
}

// onShow already sees isModal true. The click runs the button's onClick before its Ok result ends
// the loop, and the backend records one modal showing.
TEST_F(FormTest, ModalShowingRunsOnShowAndEndsWithTheButtonsResult) {
    TestForm dialog("Dialog");
    dialog.Button1.setModalResult(ModalResult::Ok);
    dialog.Button1.onClick = [&] { log.push_back("click"); };
    dialog.onShow = [&] { log.push_back(dialog.isModal() ? "show modal" : "show"); };
    backend.whenShown(dialog, [&] { EXPECT_TRUE(user.click(dialog.Button1)); });
    EXPECT_EQ(dialog.showModal(), ModalResult::Ok);
    EXPECT_EQ(log, (std::vector<std::string>{"show modal", "click"}));
    ASSERT_EQ(backend.formsShown().size(), 1u);
    EXPECT_EQ(backend.formsShown()[0].name, "Dialog");
    EXPECT_TRUE(backend.formsShown()[0].modal);
}

// A button's modal result has no effect outside a modal loop: the click runs, the form stays
// visible and its result stays None.
TEST_F(FormTest, ButtonModalResultDoesNothingOnANonModalForm) {
    TestForm form("Form1");
    form.show();
    form.Button1.setModalResult(ModalResult::Ok);
    ASSERT_TRUE(user.click(form.Button1));
    EXPECT_TRUE(form.visible());
    EXPECT_EQ(form.modalResult(), ModalResult::None);
}

// The inner modal loop disables outer as well, while main stays disabled. When inner ends, only
// outer is re-enabled; main waits until outer's loop ends too.
TEST_F(FormTest, NestedModalFormsDisableAndRestoreInTurn) {
    TestForm main("MainForm");
    TestForm outer("Outer");
    TestForm inner("Inner");
    main.show();
    backend.whenShown(outer, [&] {
        EXPECT_FALSE(main.enabled());
        backend.whenShown(inner, [&] {
            EXPECT_FALSE(main.enabled());
            EXPECT_FALSE(outer.enabled());
            inner.setModalResult(ModalResult::Yes);
        });
        EXPECT_EQ(inner.showModal(), ModalResult::Yes);
        EXPECT_TRUE(outer.enabled());
        EXPECT_FALSE(main.enabled());
        outer.setModalResult(ModalResult::No);
    });
    EXPECT_EQ(outer.showModal(), ModalResult::No);
    EXPECT_TRUE(main.enabled());
}

// Hiding a modal form from inside its own loop ends the loop with Cancel.
TEST_F(FormTest, HidingAModalFormEndsItWithCancel) {
    TestForm dialog("Dialog");
    backend.whenShown(dialog, [&] { dialog.hide(); });
    EXPECT_EQ(dialog.showModal(), ModalResult::Cancel);
}

// One close scenario: which form, modal or not, what onCloseQuery answers, and the outcomes
// expected. expectVisibleAfter is checked only in the non-modal branch.
struct CloseCase {
    const char* name;
    bool isMain;
    bool modal;
    bool allow;
    bool expectVisibleAfter;
    bool expectTerminated;
    ModalResult expectResult;  // modal cases only
};

class CloseTest : public UiTest, public ::testing::WithParamInterface<CloseCase> {};

// onCloseQuery is asked exactly once per close box. In the modal branch, a refused close leaves
// the loop running, so the rule then ends it with Ok; an allowed close ends it with Cancel.
TEST_P(CloseTest, CloseFollowsTheCloseQueryAndTheFormsRole) {
    const CloseCase& c = GetParam();
    TestForm main("MainForm");
    TestForm other("Form4");
    TestForm& form = c.isMain ? main : other;
    int queries = 0;
    form.onCloseQuery = [&](bool& canClose) {
        ++queries;
        canClose = c.allow;
    };
    if (c.modal) {
        // The rule runs inside the modal loop. The close box is the only way the loop ends when
        // the query allows closing.
        backend.whenShown(form, [&] {
            EXPECT_TRUE(user.closeBox(form));
            if (!c.allow) {
                EXPECT_TRUE(form.visible());
                form.setModalResult(ModalResult::Ok);
            }
        });
        EXPECT_EQ(form.showModal(), c.expectResult);
        EXPECT_FALSE(form.visible());
    } else {
        form.show();
        ASSERT_TRUE(user.closeBox(form));
        EXPECT_EQ(form.visible(), c.expectVisibleAfter);
    }
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(app.terminated(), c.expectTerminated);
}

// Closing the main form terminates the application but leaves the form visible. Closing another
// form hides it, and any refusal leaves everything as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloseTest,
    ::testing::Values(
        CloseCase{"OtherFormHides", false, false, true, false, false, ModalResult::None},
        CloseCase{"OtherFormRefused", false, false, false, true, false, ModalResult::None},
        CloseCase{"MainFormEndsApplication", true, false, true, true, true, ModalResult::None},
        CloseCase{"MainFormRefused", true, false, false, true, false, ModalResult::None},
        CloseCase{"ModalFormGetsCancel", false, true, true, false, false, ModalResult::Cancel},
        CloseCase{"ModalFormRefused", false, true, false, false, false, ModalResult::Ok}),
    [](const auto& test) { return std::string(test.param.name); });

// The timer on main keeps ticking inside the dialog's modal loop. terminate on the second tick
// ends the loop at once with Cancel at 2000 ms and re-enables main.
TEST_F(FormTest, TerminateClosesAnOpenModalFormAtOnce) {
    TestForm main("MainForm");
    TestForm dialog("Dialog");
    Timer timer(main, "Timer1", 1000);
    int ticks = 0;
    timer.onTimer = [&] {
        ++ticks;
        if (ticks == 2) app.terminate();
    };
    main.show();
    EXPECT_EQ(dialog.showModal(), ModalResult::Cancel);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(backend.nowMs(), 2000u);
    EXPECT_TRUE(main.enabled());
    // run returns at once because the application is already terminated.
    app.run();  // returns at once: already terminated
}

// run advances the clock to the only tick, at 60000 ms, where the handler terminates the
// application.
TEST_F(FormTest, MainLoopRunsUntilTerminate) {
    TestForm main("MainForm");
    Timer timer(main, "Timer1", 60000);
    timer.onTimer = [&] { app.terminate(); };
    app.run();
    EXPECT_EQ(backend.nowMs(), 60000u);
}

// The first TestForm created becomes the main form, and forms() lists them in creation order.
TEST_F(FormTest, FirstFormIsTheMainForm) {
    TestForm first("MainForm");
    TestForm second("Form4");
    EXPECT_EQ(app.mainForm(), &first);
    EXPECT_EQ(app.forms(), (std::vector<Form*>{&first, &second}));
}

// windowState is already Minimized by the time onMinimize runs.
TEST_F(FormTest, MinimizeSetsTheStateThenRunsOnMinimize) {
    TestForm form("Form1");
    form.show();
    form.onMinimize = [&] {
        log.push_back(form.windowState() == WindowState::Minimized ? "minimized" : "normal");
    };
    ASSERT_TRUE(user.minimize(form));
    EXPECT_EQ(log, std::vector<std::string>{"minimized"});
}

// findControl finds only controls, so the timer is found only through findComponent. The timer
// does not add to the four controls TestForm already has.
TEST_F(FormTest, ComponentsAreFoundByName) {
    TestForm form("Form1");
    Timer timer(form, "Timer1");
    EXPECT_EQ(form.findControl("Button1"), &form.Button1);
    EXPECT_EQ(form.findComponent("Timer1"), &timer);
    EXPECT_EQ(form.findControl("Timer1"), nullptr);
    EXPECT_EQ(form.controls().size(), 4u);
}

// A control without its own font takes the nearest parent's: first the form's Tahoma, then the
// group box's bold copy. Setting its own font stops this, and parentFont turns false.
TEST_F(FormTest, ControlsUseTheFormFontUntilGivenTheirOwn) {
    TestForm form("Form1");
    GroupBox box(form, "GroupBox1");
    Label inner(form, "Label2");
    inner.setParent(&box);
    Font tahoma;
    tahoma.family = "Tahoma";
    form.setFont(tahoma);
    EXPECT_EQ(inner.font().family, "Tahoma");
    Font bold = tahoma;
    bold.bold = true;
    box.setFont(bold);
    EXPECT_TRUE(inner.font().bold);
    EXPECT_TRUE(inner.parentFont());
    Font own;
    own.family = "Verdana";
    inner.setFont(own);
    EXPECT_EQ(inner.font().family, "Verdana");
    EXPECT_FALSE(inner.parentFont());
}

// usable needs the form visible and enabled and every parent enabled. Each check here turns off
// one of these.
TEST_F(FormTest, UsableNeedsTheControlItsParentsAndItsForm) {
    TestForm form("Form1");
    Panel panel(form, "Panel1");
    form.Button1.setParent(&panel);
    EXPECT_FALSE(form.Button1.usable());  // form hidden
    form.show();
    EXPECT_TRUE(form.Button1.usable());
    panel.setEnabled(false);
    EXPECT_FALSE(form.Button1.usable());
    panel.setEnabled(true);
    form.setEnabled(false);
    EXPECT_FALSE(form.Button1.usable());
}

}  // namespace
}  // namespace zr::ui::testing
