/*
 * Keeps one backend for the whole run and drives every test's waits from one thread timer. The
 * constructor clears the pending actions, arms a 30-second watchdog and starts a 5 ms timer whose
 * procedure is dispatched by whichever loop is pumping, a message box's or a menu's included. Each
 * tick runs the first ready action that when() registered, or, once the watchdog has passed, fails
 * the test, terminates the application and cancels system dialogs. runUntil bounds the test's own
 * loop, and the destructor stops the timer and drains what was left. The helpers read native
 * windows and post or send the messages a user's input would cause.
 */
#include "win32_fixture.h"

#include <memory>
#include <utility>
#include <vector>

namespace zr::ui::win32::testing {

namespace {

// Made on first use by backend() and destroyed only by releaseBackend(), so all tests share one
// backend.
std::unique_ptr<Win32Backend> theBackend;

struct Pending {
    std::function<bool()> ready;
    std::function<void()> action;
};
// Shared by when() and pollProc; every test's constructor and destructor clear it, so no action
// outlives its test.
std::vector<Pending> pending;
std::chrono::steady_clock::time_point watchdog;
// Set on the first expired tick so the failure path runs once per test, although the timer keeps
// firing afterwards.
bool watchdogFired = false;

// A thread timer with a procedure: every loop of the thread dispatches it, the system's
// own (message boxes, menus, dialogs) included.
void CALLBACK pollProc(HWND, UINT, UINT_PTR, DWORD) {
    if (std::chrono::steady_clock::now() > watchdog && !watchdogFired) {
        watchdogFired = true;
        ADD_FAILURE() << "a loop did not end within the test's time";
        pending.clear();
        if (Application::exists()) Application::instance().terminate();
        // Dialogs of the system (the save dialog) end with their Cancel button.
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM) -> BOOL {
                // Sixteen characters hold "#32770"; a longer class name is cut and does not match.
                wchar_t name[16] = {};
                GetClassNameW(hwnd, name, 16);
                if (std::wstring_view(name) == L"#32770") {
                    PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
                }
                return TRUE;
            },
            0);
        return;
    }
    // One action per tick: it is moved out and erased before it runs, because it may open a nested
    // loop whose ticks must not see it again, or call when() and grow the list.
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].ready()) {
            std::function<void()> action = std::move(pending[i].action);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
            action();
            return;  // the action may have changed the list
        }
    }
}

}  // namespace

Win32Backend& backend() {
    if (!theBackend) theBackend = std::make_unique<Win32Backend>();
    return *theBackend;
}

void releaseBackend() {
    theBackend.reset();
}

Win32Test::Win32Test() {
    pending.clear();
    watchdogFired = false;
    watchdog = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // With no window and id 0 this makes a thread timer; the returned id is kept for KillTimer.
    poll_ = SetTimer(nullptr, 0, 5, pollProc);
}

Win32Test::~Win32Test() {
    KillTimer(nullptr, poll_);
    pending.clear();
    // What the test left behind (posted calls, paint messages) is run before the next.
    if (!app.terminated()) app.processMessages();
}

bool Win32Test::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // A terminated application ends the wait as a failure too, since its loop no longer runs.
        if (std::chrono::steady_clock::now() > end || app.terminated()) return false;
        win.waitForEvents("test");
    }
    return true;
}

void Win32Test::when(std::function<bool()> ready, std::function<void()> action) {
    pending.push_back({std::move(ready), std::move(action)});
}

HWND Win32Test::openMessageBox() {
    return backend().openMessageBox();
}

std::string Win32Test::windowText(HWND window) {
    // One extra slot for the terminating null: "Warning" gives 7, a buffer of 8, then a resize
    // back to the 7 characters copied; a failed read gives 0 and an empty string.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(std::max(length, 0)));
    return narrow(text);
}

std::string Win32Test::boxText(HWND box) {
    // The message of a message box is its static control 0xFFFF.
    return windowText(GetDlgItem(box, 0xFFFF));
}

// Posted, not sent, so the box handles it in its own loop after the calling action returns; the
// lParam carries the button's handle as a real click's notification does.
void Win32Test::press(HWND box, int button) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

HWND Win32Test::window(Form& form) {
    return win.window(form).hwnd();
}

HWND Win32Test::control(Control& model) {
    return win.controlWindow(model);
}

// A push button gets BM_CLICK and raises its own notification; any other control, such as a label,
// has STN_CLICKED sent to its parent directly.
void Win32Test::click(HWND control) {
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    if (std::wstring_view(className) == L"Button") {
        SendMessageW(control, BM_CLICK, 0, 0);
    } else {
        SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), STN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
    }
}

}  // namespace zr::ui::win32::testing
