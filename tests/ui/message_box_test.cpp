/*
 * Checks error boxes and message dialogs. It covers the full stop errorBoxText adds to error
 * messages, dispatch turning a standard exception into an error box while the loop goes on,
 * caption and default and cancel buttons chosen by message type, and forms disabled while a box is
 * open. Boxes are answered first from queued answers, then by the answerBoxes callback, which can
 * leave a box open by returning nullopt. Terminating or ending the session also ends open boxes
 * and the application.
 */
#include <stdexcept>

#include "ui_fixture.h"

namespace zr::ui::testing {
namespace {

using MessageBoxTest = UiTest;

// One formatting case: the exception message and the exact text the box should show.
struct ErrorTextCase {
    std::string message;
    std::string shown;
};

class ErrorBoxTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

// errorBoxText compares the last character with '.'. The punctuation rows and the space sort below
// it and stay as they are, while '/', a digit and '?' sort above it and get a full stop. An empty
// message stays empty.
TEST_P(ErrorBoxTextTest, FullStopAppendedWhenTheLastCharacterSortsAfterIt) {
    EXPECT_EQ(Application::errorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBoxTextTest,
    ::testing::Values(ErrorTextCase{"abc", "abc."}, ErrorTextCase{"abc.", "abc."},
                      ErrorTextCase{"abc!", "abc!"},                                  // '!' < '.'
                      ErrorTextCase{"abc)", "abc)"},                                  // ')' < '.'
                      ErrorTextCase{"abc-", "abc-"},                                  // '-' < '.'
                      ErrorTextCase{"abc ", "abc "}, ErrorTextCase{"abc/", "abc/."},  // '/' > '.'
                      ErrorTextCase{"version 7", "version 7."}, ErrorTextCase{"abc?", "abc?."},
                      ErrorTextCase{"Fehler \xc3\xa4", "Fehler \xc3\xa4."}, ErrorTextCase{"", ""}));

// dispatch catches the runtime_error and shows one box with the application caption, the error
// icon and an Ok button, answered with Ok.
TEST_F(MessageBoxTest, ErrorBoxHasTheTitleTheErrorIconAndOk) {
    answerAllBoxes();
    app.dispatch([] { throw std::runtime_error("Unable to write to C:\\x"); });
    ASSERT_EQ(backend.boxes().size(), 1u);
    const headless::ShownBox& box = backend.boxes()[0];
    EXPECT_EQ(box.spec.caption, "Zu Rodidaziz Uzovavu");
    EXPECT_EQ(box.spec.text, "Unable to write to C:\\x.");
    EXPECT_EQ(box.spec.type, MessageType::Error);
    EXPECT_EQ(box.spec.buttons, MessageButtons::Ok);
    EXPECT_EQ(box.answer, MessageButton::Ok);
}

// The exception unwinds the click handler and its caller, so "after inner" is never logged. The
// loop survives: the tick at 1000 ms still arrives, and there is just one box.
TEST_F(MessageBoxTest, FailureEndsTheHandlerAndItsCallersButNotTheLoop) {
    TestForm form("MainForm");
    form.show();
    auto inner = [&] {
        log.push_back("inner");
        throw std::runtime_error("boom");
    };
    form.Button1.onClick = [&] {
        inner();
        log.push_back("after inner");
    };
    Timer timer(form, "Timer1", 1000);
    timer.onTimer = [&] { log.push_back("tick"); };
    answerAllBoxes();
    ASSERT_TRUE(user.click(form.Button1));
    backend.advance(1000);
    EXPECT_EQ(log, (std::vector<std::string>{"inner", "tick"}));
    EXPECT_EQ(backend.boxes().size(), 1u);
}

// Exceptions that do not derive from the standard hierarchy leave dispatch unchanged and show no
// box.
TEST_F(MessageBoxTest, ExceptionsNotFromTheStandardHierarchyPassThroughDispatch) {
    struct Signal {};
    EXPECT_THROW(app.dispatch([] { throw Signal{}; }), Signal);
    EXPECT_TRUE(backend.boxes().empty());
}

// One message type with its buttons, the caption messageDlg must choose, and the default and
// cancel buttons it must mark.
struct DlgCase {
    MessageType type;
    MessageButtons buttons;
    const char* caption;
    MessageButton defaultButton;
    MessageButton cancelButton;
};

class MessageDlgTest : public UiTest, public ::testing::WithParamInterface<DlgCase> {};

// The queued answer is the default button, so messageDlg returns it. The recorded spec shows that
// the caption comes from the type alone.
TEST_P(MessageDlgTest, CaptionAndButtonsFollowTheType) {
    const DlgCase& c = GetParam();
    backend.queueAnswer(c.defaultButton);
    EXPECT_EQ(app.messageDlg("Text", c.type, c.buttons), c.defaultButton);
    ASSERT_EQ(backend.boxes().size(), 1u);
    const MessageBoxSpec& spec = backend.boxes()[0].spec;
    EXPECT_EQ(spec.caption, c.caption);
    EXPECT_EQ(spec.text, "Text");
    EXPECT_EQ(spec.type, c.type);
    EXPECT_EQ(spec.buttons, c.buttons);
    EXPECT_EQ(spec.defaultButton, c.defaultButton);
    EXPECT_EQ(spec.cancelButton, c.cancelButton);
}

// For the Yes/No rows, Yes is the default and No the cancel button. For the Ok-only rows, Ok is
// both.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageDlgTest,
    ::testing::Values(DlgCase{MessageType::Warning, MessageButtons::YesNo, "Warning",
                              MessageButton::Yes, MessageButton::No},
                      DlgCase{MessageType::Confirmation, MessageButtons::YesNo, "Confirm",
                              MessageButton::Yes, MessageButton::No},
                      DlgCase{MessageType::Information, MessageButtons::Ok, "Information",
                              MessageButton::Ok, MessageButton::Ok},
                      DlgCase{MessageType::Error, MessageButtons::Ok, "Error", MessageButton::Ok,
                              MessageButton::Ok}));

// An open box disables forms the way a modal form does: only the visible enabled ones are
// disabled, and only those are re-enabled after the answer.
TEST_F(MessageBoxTest, BoxDisablesTheVisibleEnabledFormsWhileOpen) {
    TestForm shown("A");
    TestForm disabled("B");
    TestForm hidden("C");
    shown.show();
    disabled.show();
    disabled.setEnabled(false);
    backend.answerBoxes([&](const MessageBoxSpec&) {
        EXPECT_FALSE(shown.enabled());
        EXPECT_FALSE(disabled.enabled());
        EXPECT_TRUE(hidden.enabled());
        return MessageButton::No;
    });
    EXPECT_EQ(app.messageDlg("Exit?", MessageType::Confirmation, MessageButtons::YesNo),
              MessageButton::No);
    EXPECT_TRUE(shown.enabled());
    EXPECT_FALSE(disabled.enabled());
    EXPECT_TRUE(hidden.enabled());
}

// Returning nullopt leaves the box open. The loop advances the clock to the next tick and asks
// again, so the answer comes at the third tick, at 3000 ms.
TEST_F(MessageBoxTest, OpenBoxKeepsTicksAndRulesRunningUntilAnswered) {
    TestForm form("MainForm");
    Timer timer(form, "Timer1", 1000);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    backend.answerBoxes([&](const MessageBoxSpec&) -> std::optional<MessageButton> {
        if (ticks < 3) return std::nullopt;  // leave it open for now
        return MessageButton::Yes;
    });
    EXPECT_EQ(app.messageDlg("Exit?", MessageType::Confirmation, MessageButtons::YesNo),
              MessageButton::Yes);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(backend.nowMs(), 3000u);
}

// Queued answers are used first-in, first-out; the callback answers only the third box. Each box's
// record keeps the answer it got.
TEST_F(MessageBoxTest, QueuedAnswersComeFirstInOrder) {
    backend.queueAnswer(MessageButton::No);
    backend.queueAnswer(MessageButton::Yes);
    backend.answerBoxes([](const MessageBoxSpec&) { return MessageButton::Ok; });
    EXPECT_EQ(app.messageDlg("1", MessageType::Warning, MessageButtons::YesNo), MessageButton::No);
    EXPECT_EQ(app.messageDlg("2", MessageType::Warning, MessageButtons::YesNo), MessageButton::Yes);
    EXPECT_EQ(app.messageDlg("3", MessageType::Information, MessageButtons::Ok), MessageButton::Ok);
    ASSERT_EQ(backend.boxes().size(), 3u);
    EXPECT_EQ(backend.boxes()[1].answer, MessageButton::Yes);
}

// Yes is not among an Ok box's buttons, so the backend rejects the scripted answer with
// ScriptError instead of returning it.
TEST_F(MessageBoxTest, AnswerWithAButtonTheBoxLacksIsAScriptError) {
    backend.queueAnswer(MessageButton::Yes);
    EXPECT_THROW(app.messageDlg("Done", MessageType::Information, MessageButtons::Ok),
                 headless::ScriptError);
}

// The callback never answers, so only terminate, from the tick, can end the box. It returns None
// and is recorded as None.
TEST_F(MessageBoxTest, TerminateEndsAnOpenBoxWithNone) {
    TestForm form("MainForm");
    Timer timer(form, "Timer1", 1000);
    timer.onTimer = [&] { app.terminate(); };
    backend.answerBoxes([](const MessageBoxSpec&) { return std::nullopt; });
    EXPECT_EQ(app.messageDlg("Exit?", MessageType::Confirmation, MessageButtons::YesNo),
              MessageButton::None);
    EXPECT_EQ(backend.boxes()[0].answer, MessageButton::None);
}

// With no hook, queryEndSession allows the session to end. Once the hook is set, its false answer
// is returned as is. endSession runs onEndSession and then the application counts as terminated.
TEST_F(MessageBoxTest, SessionEndQueryAndEnd) {
    TestForm form("MainForm");
    EXPECT_TRUE(user.queryEndSession());  // no hook: may end
    app.onQueryEndSession = [&] {
        log.push_back("query");
        return false;
    };
    app.onEndSession = [&] { log.push_back("end"); };
    EXPECT_FALSE(user.queryEndSession());
    user.endSession();
    EXPECT_EQ(log, (std::vector<std::string>{"query", "end"}));
    EXPECT_TRUE(app.terminated());
}

}  // namespace
}  // namespace zr::ui::testing
