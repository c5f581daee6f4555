// Message boxes and the error box as the system's own message boxes.

#include <stdexcept>

#include "win32_fixture.h"

namespace zr::ui::win32::testing {
namespace {

// One row of the box test: what the spec asks for, the system icon the box should show, the button
// the test presses and the answer messageBox must return.
struct BoxCase {
    const char* name;
    MessageType type;
    MessageButtons buttons;
    MessageButton defaultButton;
    MessageButton cancelButton;
    LPCWSTR icon;
    int answer;  // the button pressed, IDCANCEL for Escape or the close box
    MessageButton expected;
};

// Lets gtest print the case by its name rather than by its bytes.
void PrintTo(const BoxCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageBoxTest : public Win32Test, public ::testing::WithParamInterface<BoxCase> {};

// messageBox returns only once the box is closed, so everything is read inside the box's own loop
// by the when() action and checked afterwards.
TEST_P(MessageBoxTest, ExactCaptionTextIconButtonsAndAnswer) {
    const BoxCase& c = GetParam();
    TestForm main("Main");
    main.show();
    MessageBoxSpec spec;
    spec.caption = "Warning";
    spec.text = "Application have to configure settings and blocklists. Do you want to do it now?";
    spec.type = c.type;
    spec.buttons = c.buttons;
    spec.defaultButton = c.defaultButton;
    spec.cancelButton = c.cancelButton;
    bool mainEnabledInside = true;
    std::string caption;
    std::string text;
    bool iconMatches = false;
    bool hasYes = false;
    bool hasNo = false;
    bool hasOk = false;
    HWND focused = nullptr;
    HWND expectedFocus = nullptr;
    when([] { return openMessageBox() != nullptr; },
         [&] {
             HWND box = openMessageBox();
             mainEnabledInside = IsWindowEnabled(window(main)) != FALSE;
             caption = windowText(box);
             text = boxText(box);
             // The box's item 1088 is asked for its icon, which must be the shared system icon of
             // the case.
             iconMatches = reinterpret_cast<HICON>(SendDlgItemMessageW(
                               box, 1088, STM_GETICON, 0, 0)) == LoadIconW(nullptr, c.icon);
             hasYes = GetDlgItem(box, IDYES) != nullptr;
             hasNo = GetDlgItem(box, IDNO) != nullptr;
             hasOk = GetDlgItem(box, IDOK) != nullptr;
             focused = GetFocus();
             // The button expected to hold focus: Ok and None both map to IDOK; WarningDefaultNo
             // maps to IDNO, so focus must sit on No.
             const int def = c.defaultButton == MessageButton::No    ? IDNO
                             : c.defaultButton == MessageButton::Yes ? IDYES
                                                                     : IDOK;
             expectedFocus = GetDlgItem(box, def);
             // Escape and the close box both arrive as a bare IDCANCEL command with no control
             // handle.
             if (c.answer == IDCANCEL) {
                 PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
             } else {
                 press(box, c.answer);
             }
         });
    // Blocks here while the box's loop runs the registered action that answers it.
    EXPECT_EQ(app.messageBox(spec), c.expected);
    // Read while the box was open: its owner is disabled then and enabled again afterwards.
    EXPECT_FALSE(mainEnabledInside);
    EXPECT_TRUE(IsWindowEnabled(window(main)));
    EXPECT_EQ(caption, "Warning");
    EXPECT_EQ(text, spec.text);
    EXPECT_TRUE(iconMatches);
    EXPECT_EQ(hasYes, c.buttons == MessageButtons::YesNo);
    EXPECT_EQ(hasNo, c.buttons == MessageButtons::YesNo);
    EXPECT_EQ(hasOk, c.buttons == MessageButtons::Ok);
    EXPECT_EQ(focused, expectedFocus);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxTest,
    ::testing::Values(
        BoxCase{"ConfirmYes", MessageType::Confirmation, MessageButtons::YesNo, MessageButton::Yes,
                MessageButton::No, IDI_QUESTION, IDYES, MessageButton::Yes},
        BoxCase{"ConfirmEscapeIsNo", MessageType::Confirmation, MessageButtons::YesNo,
                MessageButton::Yes, MessageButton::No, IDI_QUESTION, IDCANCEL, MessageButton::No},
        BoxCase{"WarningDefaultNo", MessageType::Warning, MessageButtons::YesNo, MessageButton::No,
                MessageButton::No, IDI_WARNING, IDNO, MessageButton::No},
        BoxCase{"InformationOk", MessageType::Information, MessageButtons::Ok, MessageButton::Ok,
                MessageButton::None, IDI_INFORMATION, IDOK, MessageButton::Ok},
        BoxCase{"ErrorOk", MessageType::Error, MessageButtons::Ok, MessageButton::Ok,
                MessageButton::None, IDI_ERROR, IDOK, MessageButton::Ok}),
    [](const auto& p) { return std::string(p.param.name); });

using BoxBehaviourTest = Win32Test;

TEST_F(BoxBehaviourTest, MessageDlgCaptionsFollowTheType) {
    std::vector<std::string> captions;
    // All four actions share one condition; each tick runs and removes the first, so each box
    // consumes exactly one, in the order of the calls below.
    for (int i = 0; i < 4; ++i) {
        when([] { return openMessageBox() != nullptr; },
             [&] {
                 captions.push_back(windowText(openMessageBox()));
                 press(openMessageBox(), IDOK);
             });
    }
    app.messageDlg("text", MessageType::Warning, MessageButtons::Ok);
    app.messageDlg("text", MessageType::Error, MessageButtons::Ok);
    app.messageDlg("text", MessageType::Information, MessageButtons::Ok);
    app.messageDlg("text", MessageType::Confirmation, MessageButtons::Ok);
    EXPECT_EQ(captions, (std::vector<std::string>{"Warning", "Error", "Information", "Confirm"}));
}

// cancelButton is left unset, so the posted IDCANCEL must leave the box open.
TEST_F(BoxBehaviourTest, WithoutACancelButtonEscapeDoesNothing) {
    MessageBoxSpec spec;
    spec.caption = "Confirm";
    spec.text = "Sure?";
    spec.type = MessageType::Confirmation;
    spec.buttons = MessageButtons::YesNo;
    spec.defaultButton = MessageButton::Yes;
    bool stillOpen = false;
    when([] { return openMessageBox() != nullptr; },
         [&] { PostMessageW(openMessageBox(), WM_COMMAND, IDCANCEL, 0); });
    int polls = 0;
    // polls counts only ticks with a box open, so this fires on the eleventh such tick, about 55
    // ms after the ignored Escape.
    when([&] { return openMessageBox() != nullptr && ++polls > 10; },
         [&] {
             stillOpen = true;
             press(openMessageBox(), IDNO);
         });
    EXPECT_EQ(app.messageBox(spec), MessageButton::No);
    EXPECT_TRUE(stillOpen);
}

// The exception's message is shown with a full stop appended, and the second click proves the loop
// still dispatches handlers.
TEST_F(BoxBehaviourTest, FailingClickHandlerShowsTheErrorBoxAndTheLoopGoesOn) {
    app.setTitle("Zu Rodidaziz Uzovavu");
    TestForm form("Form1");
    form.Button1.onClick = [] { throw std::runtime_error("Access violation at address 0"); };
    form.show();
    std::string text;
    when([] { return openMessageBox() != nullptr; },
         [&] {
             text = boxText(openMessageBox());
             press(openMessageBox(), IDOK);
         });
    // BM_CLICK is sent, so the error box's loop runs inside this call.
    click(control(form.Button1));
    EXPECT_EQ(text, "Access violation at address 0.");
    int clicks = 0;
    form.Button1.onClick = [&] { ++clicks; };
    click(control(form.Button1));
    EXPECT_EQ(clicks, 1);
}

// Terminating from inside the box's loop closes it with no button chosen.
TEST_F(BoxBehaviourTest, TerminateEndsAnOpenBoxAtOnceWithNoAnswer) {
    when([] { return openMessageBox() != nullptr; }, [&] { app.terminate(); });
    EXPECT_EQ(app.messageDlg("Are you sure?", MessageType::Confirmation, MessageButtons::YesNo),
              MessageButton::None);
}

TEST_F(BoxBehaviourTest, TimersTickWhileABoxIsOpen) {
    TestForm form("Form1");
    Timer timer(form, "Timer1", 10);
    int ticks = 0;
    timer.onTimer = [&] { ++ticks; };
    // The box stays open until the 10 ms timer has fired three times, so those ticks come through
    // the box's loop.
    when([&] { return openMessageBox() != nullptr && ticks >= 3; },
         [] { press(openMessageBox(), IDOK); });
    app.messageDlg("Wait", MessageType::Information, MessageButtons::Ok);
    EXPECT_GE(ticks, 3);
}

}  // namespace
}  // namespace zr::ui::win32::testing
