// Message boxes and the error box as real Qt message boxes.

#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include "qt_fixture.h"

namespace zr::ui::qt::testing {
namespace {

// How the user answers: a key, or a click on one of the box's buttons.
enum class Answer { Return, Escape, ClickYes, ClickNo, ClickOk };

// One box case: the spec given to messageBox, the Qt icon and buttons the box must show, how the
// user answers, and the answer messageBox must return.
struct BoxCase {
    const char* name;
    MessageBoxSpec spec;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    Answer answer;
    MessageButton expected;
};

void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

// Every case uses the same caption and text, so cases differ only in type, buttons, default and
// cancel.
MessageBoxSpec spec(MessageType type, MessageButtons buttons, MessageButton def,
                    MessageButton cancel) {
    MessageBoxSpec result;
    result.caption = "Warning";
    result.text =
        "Application have to configure settings and blocklists. Do you want to do it "
        "now?";
    result.type = type;
    result.buttons = buttons;
    result.defaultButton = def;
    result.cancelButton = cancel;
    return result;
}

class MessageBoxTest : public QtTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTest, ExactCaptionIconButtonsDefaultAndCancel) {
    const BoxCase& c = GetParam();
    TestForm main("Main");
    main.show();
    bool mainEnabledInside = true;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // Everything is recorded from inside the box's modal loop, before the answer closes it; after
    // that, the box can no longer be read.
    when([] { return openMessageBox() != nullptr; },
         [&] {
             QMessageBox* box = openMessageBox();
             // The main form is expected to be disabled while the box is open and enabled again
             // after it closes.
             mainEnabledInside = main.enabled();
             title = box->windowTitle();
             text = box->text();
             icon = box->icon();
             buttons = box->standardButtons();
             // standardButton maps the default push button back to its StandardButton value, which
             // gives NoButton if the box has no default.
             defaultButton = box->standardButton(box->defaultButton());
             switch (c.answer) {
                 case Answer::Return:
                     QTest::keyClick(box, Qt::Key_Return);
                     break;
                 case Answer::Escape:
                     QTest::keyClick(box, Qt::Key_Escape);
                     break;
                 case Answer::ClickYes:
                     box->button(QMessageBox::Yes)->click();
                     break;
                 case Answer::ClickNo:
                     box->button(QMessageBox::No)->click();
                     break;
                 case Answer::ClickOk:
                     box->button(QMessageBox::Ok)->click();
                     break;
             }
         });
    // messageBox returns only after the when action has answered, so every recorded value is set
    // by the time the checks below run.
    EXPECT_EQ(app.messageBox(c.spec), c.expected);
    EXPECT_EQ(title.toStdString(), c.spec.caption);
    EXPECT_EQ(text.toStdString(), c.spec.text);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(buttons, c.buttons);
    // The MessageButton default is mapped to Qt's button: Yes to Yes, No to No, and any other
    // value to Ok.
    EXPECT_EQ(defaultButton, c.spec.defaultButton == MessageButton::Yes  ? QMessageBox::Yes
                             : c.spec.defaultButton == MessageButton::No ? QMessageBox::No
                                                                         : QMessageBox::Ok);
    EXPECT_FALSE(mainEnabledInside);
    EXPECT_TRUE(main.enabled());
    EXPECT_EQ(openMessageBox(), nullptr);
}

// Return takes the default button and Escape the cancel button. Error shows as Critical and
// Confirmation as Question; with Ok alone as both default and cancel, Escape returns Ok.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxTest,
    ::testing::Values(
        BoxCase{"QuestionEnterTakesTheDefault",
                spec(MessageType::Warning, MessageButtons::YesNo, MessageButton::Yes,
                     MessageButton::No),
                QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, Answer::Return,
                MessageButton::Yes},
        BoxCase{"QuestionEscapeTakesTheCancelButton",
                spec(MessageType::Warning, MessageButtons::YesNo, MessageButton::Yes,
                     MessageButton::No),
                QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No, Answer::Escape,
                MessageButton::No},
        BoxCase{"ConfirmationClickedNo",
                spec(MessageType::Confirmation, MessageButtons::YesNo, MessageButton::Yes,
                     MessageButton::No),
                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, Answer::ClickNo,
                MessageButton::No},
        BoxCase{"DefaultNoTakenByEnter",
                spec(MessageType::Information, MessageButtons::YesNo, MessageButton::No,
                     MessageButton::No),
                QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, Answer::Return,
                MessageButton::No},
        BoxCase{"ErrorOkByEscape",
                spec(MessageType::Error, MessageButtons::Ok, MessageButton::Ok, MessageButton::Ok),
                QMessageBox::Critical, QMessageBox::Ok, Answer::Escape, MessageButton::Ok},
        BoxCase{"ClickedYes",
                spec(MessageType::Confirmation, MessageButtons::YesNo, MessageButton::Yes,
                     MessageButton::None),
                QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, Answer::ClickYes,
                MessageButton::Yes}),
    [](const auto& p) { return std::string(p.param.name); });

using BoxBehaviourTest = QtTest;

// With no cancel button, both Escape and close() must leave the box open, and it must have no
// close box; clicking No is the only way out, and it decides the result.
TEST_F(BoxBehaviourTest, WithoutACancelButtonEscapeAndTheCloseBoxDoNothing) {
    MessageBoxSpec question = spec(MessageType::Confirmation, MessageButtons::YesNo,
                                   MessageButton::Yes, MessageButton::None);
    bool stillOpen = false;
    bool closeBox = true;
    when([] { return openMessageBox() != nullptr; },
         [&] {
             QMessageBox* box = openMessageBox();
             closeBox = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
             QTest::keyClick(box, Qt::Key_Escape);
             box->close();
             // isVisible is read after both attempts, so a box that either one closed would leave
             // stillOpen false.
             stillOpen = box->isVisible();
             box->button(QMessageBox::No)->click();
         });
    EXPECT_EQ(app.messageBox(question), MessageButton::No);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(closeBox);
}

TEST_F(BoxBehaviourTest, TextIsShownAsPlainText) {
    MessageBoxSpec box =
        spec(MessageType::Error, MessageButtons::Ok, MessageButton::Ok, MessageButton::Ok);
    // Tags, a slash and an ampersand would all be changed under rich text, so plain text is the
    // only format that shows them as written.
    box.text = "<b>Unable to write to /tmp/a&b/settings.dat</b>";
    // The value starts as RichText, so a box that never opened also fails the check.
    Qt::TextFormat format = Qt::RichText;
    when([] { return openMessageBox() != nullptr; },
         [&] {
             format = openMessageBox()->textFormat();
             openMessageBox()->button(QMessageBox::Ok)->click();
         });
    app.messageBox(box);
    EXPECT_EQ(format, Qt::PlainText);
}

// A click handler's exception is caught by the loop and shown as the error box, titled with the
// application title set by the fixture. The expected text gains a full stop the thrown message
// lacks.
TEST_F(BoxBehaviourTest, FailingClickHandlerShowsTheErrorBoxAndTheLoopGoesOn) {
    TestForm form("Form1");
    form.Button1.onClick = [] { throw std::runtime_error("Unable to write to /x/settings.dat"); };
    form.show();
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    when([] { return openMessageBox() != nullptr; },
         [&] {
             QMessageBox* box = openMessageBox();
             title = box->windowTitle();
             text = box->text();
             icon = box->icon();
             buttons = box->standardButtons();
             box->button(QMessageBox::Ok)->click();
         });
    // The error box runs its own loop inside the click, so by the time click returns, the when
    // action has recorded the box and closed it.
    click(widget(form.Button1));
    EXPECT_EQ(title, "Zu Rodidaziz Uzovavu");
    EXPECT_EQ(text, "Unable to write to /x/settings.dat.");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_TRUE(form.enabled());
}

// terminate called from inside the box's loop ends messageBox with None, and no box is left on
// screen.
TEST_F(BoxBehaviourTest, TerminateEndsAnOpenBoxAtOnceWithNoAnswer) {
    MessageBoxSpec question =
        spec(MessageType::Warning, MessageButtons::YesNo, MessageButton::Yes, MessageButton::No);
    when([] { return openMessageBox() != nullptr; }, [&] { app.terminate(); });
    EXPECT_EQ(app.messageBox(question), MessageButton::None);
    EXPECT_EQ(openMessageBox(), nullptr);
}

// The box is closed only once three ticks have come, so the ticks can only have come from within
// the box's modal loop.
TEST_F(BoxBehaviourTest, TimersTickWhileABoxIsOpen) {
    TestForm form("Form1");
    Timer timer(form, "Timer1", 10);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    when([&] { return openMessageBox() != nullptr && ticks >= 3; },
         [] { openMessageBox()->button(QMessageBox::Ok)->click(); });
    app.messageBox(
        spec(MessageType::Information, MessageButtons::Ok, MessageButton::Ok, MessageButton::Ok));
    EXPECT_GE(ticks, 3);
}

}  // namespace
}  // namespace zr::ui::qt::testing
