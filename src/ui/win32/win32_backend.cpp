// The Win32 backend's event loop: the message pump, calls handed over by worker threads,
// timers, message boxes, the save dialog and the end of the session.

#include "ui/win32/win32_backend.h"

// windows.h first
#include "ui/win32/win32_impl.h"

#include <commdlg.h>
#include <objbase.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "ui/application.h"
#include "ui/dialogs.h"

namespace zr::ui::win32 {

namespace {

// The one backend that the window procedures and the message-box hook hand messages to. It is set
// in the constructor before the hidden window is made, and cleared when that window cannot be made
// or the backend is destroyed, so it is null whenever no backend is alive.
Win32Backend* theBackend = nullptr;

// SetTimer takes at most this many milliseconds (USER_TIMER_MAXIMUM).
constexpr std::uint64_t kLongestPiece = 0x7FFFFFFF;
// processMessages runs what is pending, not what keeps arriving meanwhile.
constexpr int kMessagesPerPass = 2000;

// False while no Application exists, so message boxes and the save dialog still open before the
// application object is built or after it is gone.
bool terminated() {
    return Application::exists() && Application::instance().terminated();
}

// Messages reach hiddenProc only once hidden_ holds this handle, that is, after CreateWindowExW
// has returned; those sent while the window is being created fall through to DefWindowProcW.
LRESULT CALLBACK hiddenWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (theBackend != nullptr && theBackend->hiddenWindow() == hwnd) {
        return theBackend->hiddenProc(message, wParam, lParam);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The FormWindow pointer arrives as the creation parameter (FormWindow::create passes this) and is
// kept in the window's user data from WM_NCCREATE on. The hwnd comparison sends two kinds of
// message to DefWindowProcW: those sent during creation, before the FormWindow has stored its
// handle, and those sent after its destructor has zeroed the user data.
LRESULT CALLBACK formWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window != nullptr && window->hwnd() == hwnd) {
        return window->windowProc(message, wParam, lParam);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The message box being opened on this thread, caught as it activates, so that the end
// of the program can close it.
thread_local HWND* boxSlot = nullptr;
// The CBT hook installed on this thread for the length of one MessageBoxW call; boxHookProc passes
// each event on through it.
thread_local HHOOK boxHook = nullptr;
// What Escape and the close box answer on a Yes/No box: its cancel button's answer, or
// kIgnoreCancel when it has none (then neither does anything); 0 on other boxes.
constexpr int kIgnoreCancel = -1;
// Set by messageBox from the spec before the box opens, and read by both the hook and the subclass
// procedure.
thread_local int boxCancelAnswer = 0;
// The box's own window procedure, saved when boxHookProc subclasses it; boxSubclassProc forwards
// to it everything it does not swallow.
thread_local WNDPROC boxOriginalProc = nullptr;

// A dialog cancels in three ways: the IDCANCEL command that Escape sends, WM_CLOSE, and the close
// command of the system menu, whose low four bits the system uses itself and are masked off. With
// boxCancelAnswer set to IDNO, each of them ends the box as if No had been pressed, and
// MessageBoxW returns IDNO. With kIgnoreCancel they are swallowed and the box stays open.
LRESULT CALLBACK boxSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool cancels = (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) ||
                         (message == WM_CLOSE) ||
                         (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE);
    if (cancels && boxCancelAnswer != 0) {
        if (boxCancelAnswer != kIgnoreCancel) EndDialog(hwnd, boxCancelAnswer);
        return 0;
    }
    return CallWindowProcW(boxOriginalProc, hwnd, message, wParam, lParam);
}

// HCBT_ACTIVATE hands the activating window's handle in wParam. Only the first dialog-class window
// to activate while the slot is empty is taken, so the slot holds the box that MessageBoxW opened.
// Sixteen characters are room enough for the class name being compared.
LRESULT CALLBACK boxHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && boxSlot != nullptr && *boxSlot == nullptr) {
        wchar_t className[16] = {};
        auto* hwnd = reinterpret_cast<HWND>(wParam);
        GetClassNameW(hwnd, className, 16);
        // The system's dialog class, which message boxes use.
        if (std::wstring_view(className) == L"#32770") {
            *boxSlot = hwnd;
            // Only Yes/No boxes are subclassed; an OK box keeps the system's handling, where
            // Escape answers IDCANCEL.
            if (boxCancelAnswer != 0) {
                boxOriginalProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                    hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(boxSubclassProc)));
                // The close box answers as Escape does, and is off when Escape does nothing.
                EnableMenuItem(
                    GetSystemMenu(hwnd, FALSE), SC_CLOSE,
                    MF_BYCOMMAND | (boxCancelAnswer == kIgnoreCancel ? MF_GRAYED : MF_ENABLED));
            }
        }
    }
    // Every event, taken or not, goes on to any other hook on the chain.
    return CallNextHookEx(boxHook, code, wParam, lParam);
}

}  // namespace

// --- text ----------------------------------------------------------------------------------

std::wstring widen(const std::string& text) {
    // Empty text returns at once. Otherwise there are two passes: the first, with no buffer, asks
    // how many UTF-16 units the bytes make, and the second fills a string of exactly that size.
    // Because the length is passed explicitly, no terminator is counted and embedded NULs pass
    // through; for example, the two bytes C3 A9 give a size of 1.
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(const std::wstring& text) {
    // The mirror of widen: a sizing pass with no buffer, then a pass into a string of that many
    // bytes; for example, the one unit U+00E9 asks for 2 bytes.
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

// --- life ------------------------------------------------------------------------------------

Win32Backend::Win32Backend() {
    // The executable's own module, used for both window classes and for the class icon resource.
    instance_ = GetModuleHandleW(nullptr);
    // Both thread ids come from whichever thread constructs the backend: the numeric one is used
    // for the message-box hook and the std::thread one for invokeAndWait's check. That thread is
    // the GUI thread from then on.
    guiThreadId_ = GetCurrentThreadId();
    guiThread_ = std::this_thread::get_id();
    // The picture decoder (WIC) and the save dialog want COM on this thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Loads the common control classes the forms create: the standard ones, the list view, the
    // progress bar, and the bar classes that include the status bar.
    INITCOMMONCONTROLSEX controls{
        sizeof(INITCOMMONCONTROLSEX),
        ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW formClass{};
    formClass.cbSize = sizeof(formClass);
    // CS_DBLCLKS lets form windows receive double-click messages.
    formClass.style = CS_DBLCLKS;
    formClass.lpfnWndProc = formWindowProc;
    formClass.hInstance = instance_;
    formClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour given as a class brush is written as its index plus one.
    formClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    formClass.lpszClassName = kFormClass;
    // Resource 1 of the executable is the class icon; applyIcon then sets each form's icons per
    // window with WM_SETICON.
    formClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    RegisterClassExW(&formClass);

    WNDCLASSEXW hiddenClass{};
    hiddenClass.cbSize = sizeof(hiddenClass);
    hiddenClass.lpfnWndProc = hiddenWindowProc;
    hiddenClass.hInstance = instance_;
    hiddenClass.lpszClassName = kHiddenClass;
    RegisterClassExW(&hiddenClass);
    // Set before CreateWindowExW, so hiddenWindowProc can find the backend as soon as hidden_
    // holds the handle.
    theBackend = this;
    // A top-level window that is never shown (not a message-only one): it receives the
    // broadcasts, the session's end and the re-created taskbar's message.
    hidden_ = CreateWindowExW(WS_EX_TOOLWINDOW, kHiddenClass, L"Zu Rodidaziz Uzovavu", WS_POPUP, 0,
                              0, 0, 0, nullptr, nullptr, instance_, nullptr);
    // A throwing constructor runs no destructor, so the global pointer is cleared here to leave
    // nothing pointing at this object.
    if (hidden_ == nullptr) {
        theBackend = nullptr;
        throw std::runtime_error("Cannot create the program's hidden window");
    }
    // The same name yields the same message number in every process, which is how the re-created
    // taskbar's broadcast is recognised; hiddenProc ignores it while the number is zero.
    taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
}

Win32Backend::~Win32Backend() {
    {
        // closed_ is set under the lock and the waiters are woken, so each worker blocked in
        // invokeAndWait returns and no later call is queued.
        std::lock_guard lock(callsMutex_);
        closed_ = true;
    }
    callsDone_.notify_all();
    // Tray icons are removed while hidden_ still exists, because the shell knows them by that
    // window and their id.
    for (auto& [model, state] : trays_) {
        if (state.added) {
            NOTIFYICONDATAW data{};
            data.cbSize = sizeof(data);
            data.hWnd = hidden_;
            data.uID = state.id;
            Shell_NotifyIconW(NIM_DELETE, &data);
        }
        if (state.hicon != nullptr) DestroyIcon(state.hicon);
    }
    trays_.clear();
    for (auto& [id, state] : timers_) KillTimer(hidden_, id);
    timers_.clear();
    // The form windows and their controls go before the cached fonts are deleted, since the
    // controls still hold those fonts; the hidden window goes last.
    forms_.clear();
    for (auto& [key, font] : fonts_) DeleteObject(font);
    if (appIcon_ != nullptr) DestroyIcon(appIcon_);
    if (appIconSmall_ != nullptr) DestroyIcon(appIconSmall_);
    DestroyWindow(hidden_);
    theBackend = nullptr;
    // Balances the constructor's CoInitializeEx on the same thread.
    CoUninitialize();
}

Win32Backend* Win32Backend::current() {
    // Null before the first backend is made and after it is destroyed.
    return theBackend;
}

// --- the loop ------------------------------------------------------------------------------

void Win32Backend::rethrowPending() {
    // pending_ is cleared before the rethrow, so each stored error is raised once, by whichever
    // loop call comes first.
    if (pending_) {
        std::exception_ptr error = pending_;
        pending_ = nullptr;
        std::rethrow_exception(error);
    }
}

bool Win32Backend::preTranslate(MSG& msg) {
    // Only messages whose top-level ancestor is a form window go through IsDialogMessageW. The
    // root must carry a FormWindow pointer and be of the form class, so message boxes, the save
    // dialog and the hidden window keep their own handling.
    if (msg.hwnd == nullptr) return false;
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    if (root == nullptr || root == hidden_) return false;
    auto* window = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(root, GWLP_USERDATA));
    wchar_t className[32] = {};
    GetClassNameW(root, className, 32);
    // The class-name check also rules out other top-level windows whose user data happens to be
    // set.
    if (window == nullptr || std::wstring_view(className) != kFormClass) return false;
    // Tab, the arrows, Enter, Escape and the controls' "&" keys, as in a dialog box.
    return IsDialogMessageW(root, &msg) != FALSE;
}

void Win32Backend::dispatchOne(MSG& msg) {
    // When IsDialogMessageW handles a message it has already dispatched it, so the message is
    // neither translated nor dispatched a second time.
    if (preTranslate(msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void Win32Backend::processMessages() {
    // Handed-over calls run before and after the batch of messages, and an error raised by any
    // handler during the pass is rethrown at its end.
    runPendingCalls();
    MSG msg;
    // The count bounds one pass: with 5000 messages queued, one call handles 2000 and returns, and
    // the rest wait for the next call.
    for (int i = 0; i < kMessagesPerPass && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        // WM_QUIT is dropped here rather than ending any loop.
        if (msg.message == WM_QUIT) continue;
        dispatchOne(msg);
    }
    runPendingCalls();
    rethrowPending();
}

void Win32Backend::waitForEvents(std::string_view /*loopOwner*/) {
    // A call handed over by a worker counts as an event: no wait then.
    if (!runPendingCalls()) {
        MSG msg;
        // GetMessageW blocks until a message comes; it returns 0 for WM_QUIT and -1 on failure,
        // and only a positive result is dispatched. After that one message, the calls handed over
        // meanwhile run.
        if (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            dispatchOne(msg);
        }
        runPendingCalls();
    }
    rethrowPending();
}

void Win32Backend::wakeUp() {
    // Any thread: the message wakes GetMessage, and a message box open now is closed
    // when the program is ending.
    PostMessageW(hidden_, kWakeMessage, 0, 0);
}

std::uint64_t Win32Backend::nowMs() const {
    // Milliseconds since the system started, as a 64-bit count, so the timer deadlines built on it
    // do not wrap.
    return GetTickCount64();
}

void Win32Backend::invokeAndWait(std::function<void()> fn) {
    // On the GUI thread the function runs at once, because waiting there would block the very loop
    // that must run it.
    if (std::this_thread::get_id() == guiThread_) {
        fn();
        return;
    }
    // The call is shared between the queue and this waiting thread, so its done flag outlives
    // whichever of the two lets go of it first.
    auto call = std::make_shared<PendingCall>();
    call->fn = std::move(fn);
    std::unique_lock lock(callsMutex_);
    // Checked under the same lock the destructor takes, so no call is queued after closed_ is set.
    // Such a call is dropped, and the caller returns without it having run.
    if (closed_) {
        return;  // the program is ending: nobody is left to run it
    }
    calls_.push_back(call);
    // Every loop of the GUI thread (ours, a message box's, a menu's) dispatches the
    // hidden window's messages, and so runs the call.
    PostMessageW(hidden_, kCallMessage, 0, 0);
    // The wait releases the lock while asleep. It ends when runPendingCalls marks this call done
    // or when the backend closes; in the second case a queued call may never have run.
    callsDone_.wait(lock, [&] { return call->done || closed_; });
}

bool Win32Backend::runPendingCalls() {
    // One call at a time is taken off under the lock and run with the lock released. A running
    // call can therefore queue more, and workers can hand over calls meanwhile; the same loop
    // picks those up. Returns whether any call ran.
    bool ran = false;
    for (;;) {
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard lock(callsMutex_);
            if (calls_.empty()) return ran;
            call = calls_.front();
            calls_.pop_front();
        }
        ran = true;
        deliver(call->fn);
        {
            std::lock_guard lock(callsMutex_);
            // done is set under the lock, so the waiter's predicate cannot miss it between its
            // check and its sleep.
            call->done = true;
        }
        callsDone_.notify_all();
    }
}

void Win32Backend::deliver(const std::function<void()>& handler) {
    // Every model handler the backend starts goes through here: through Application::dispatch when
    // an application exists, otherwise called directly, with an empty function skipped.
    try {
        if (Application::exists()) {
            Application::instance().dispatch(handler);
        } else if (handler) {
            handler();
        }
    } catch (...) {
        // Not for the error box (a test harness signal): it must not unwind through the
        // system's code that called our window procedure.
        if (!pending_) pending_ = std::current_exception();
        // Only the first error is kept until rethrowPending raises it; the posted message makes a
        // loop blocked in GetMessageW return, so that happens soon.
        wakeUp();
    }
}

void Win32Backend::deliverLater(const Form* form, std::function<void()> handler) {
    // A call tied to a form remembers that form's serial. A call for a form the backend does not
    // know is dropped, and a null form means the call is tied to nothing.
    std::uint64_t serial = 0;
    if (form != nullptr) {
        auto found = forms_.find(form);
        if (found == forms_.end()) return;
        serial = found->second.serial;
    }
    later_.push_back({form, serial, std::move(handler)});
    // One kLaterMessage stands for the whole queue, so a burst of calls posts a single message.
    if (!laterPosted_) {
        laterPosted_ = true;
        PostMessageW(hidden_, kLaterMessage, 0, 0);
    }
}

void Win32Backend::runLater() {
    // The flag is cleared and the queue swapped out first. Calls queued by these handlers then go
    // into a fresh queue with a message of their own, and run on a later pass rather than in this
    // loop.
    laterPosted_ = false;
    std::deque<LaterCall> calls;
    calls.swap(later_);
    for (LaterCall& call : calls) {
        if (call.form != nullptr) {
            auto found = forms_.find(call.form);
            // A different serial means the form was destroyed and another created at the same
            // address; for example, a call queued for serial 3 is skipped once formCreated has
            // given the new form serial 4.
            if (found == forms_.end() || found->second.serial != call.serial) continue;
        }
        deliver(call.fn);
    }
}

void Win32Backend::closeMessageBoxIfTerminated() {
    // messageBoxWindow_ holds only the innermost open box; each outer box comes back into it as
    // the inner MessageBoxW call returns.
    if (messageBoxWindow_ != nullptr && terminated()) {
        // The box's own loop ends and MessageBoxW returns 0.
        EndDialog(messageBoxWindow_, 0);
    }
}

LRESULT Win32Backend::hiddenProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Any loop on the GUI thread dispatches these, a message box's or a menu's included. They are
    // the backend's own posted messages, the timers, the tray icon's callbacks, and the system's
    // session and taskbar broadcasts.
    switch (message) {
        case kCallMessage:
            runPendingCalls();
            return 0;
        case kWakeMessage:
            closeMessageBoxIfTerminated();
            return 0;
        case kLaterMessage:
            runLater();
            return 0;
        case WM_TIMER:
            // The snapshot timer shares the hidden window and WM_TIMER with the model's timers and
            // is told apart by its fixed id.
            if (wParam == kSnapshotTimer) {
                snapshotTick();
            } else {
                timerExpired(wParam);
            }
            return 0;
        case kTrayMessage:
            trayCallback(static_cast<UINT>(wParam), lParam);
            return 0;
        case WM_QUERYENDSESSION: {
            // Answered at once; the close rule is not asked.
            bool answer = true;
            sessionQuery(answer);
            // A handler that throws leaves answer true, so an error never refuses the end of the
            // session.
            return answer ? TRUE : FALSE;
        }
        case WM_ENDSESSION:
            // wParam is TRUE only when the session really ends; FALSE means it goes on.
            if (wParam != FALSE && Application::exists()) {
                deliver([] { Application::instance().endSession(); });
            }
            return 0;
        default:
            break;
    }
    // taskbarCreated_ is zero when registration failed, and then no message is taken for it.
    if (message == taskbarCreated_ && taskbarCreated_ != 0) {
        // Explorer started again: its notification area is empty.
        for (auto& [model, state] : trays_) {
            state.added = false;
            // Hidden tray icons stay out of the notification area until they are shown again.
            if (model->visible()) addTrayIcon(state);
        }
        return 0;
    }
    return DefWindowProcW(hidden_, message, wParam, lParam);
}

void Win32Backend::sessionQuery(bool& answer) {
    if (!Application::exists()) return;
    // The model's answer comes back through the reference, which the lambda writes while deliver
    // runs it synchronously.
    deliver([&answer] { answer = Application::instance().queryEndSession(); });
}

// --- forms ----------------------------------------------------------------------------------

FormWindow& Win32Backend::window(Form& form) {
    // The entry and native window are made on first use. A serial of 0 means formCreated never ran
    // for this form, so one is given here. build runs on every call, adding native controls for
    // any control added since.
    FormEntry& entry = forms_[&form];
    if (entry.serial == 0) entry.serial = nextSerial_++;
    if (!entry.window) entry.window = std::make_unique<FormWindow>(*this, form);
    entry.window->build();
    return *entry.window;
}

FormWindow* Win32Backend::existingWindow(const Form& form) const {
    // Never creates anything; returns null for a form whose window has not been needed yet.
    auto found = forms_.find(&form);
    return found != forms_.end() ? found->second.window.get() : nullptr;
}

HWND Win32Backend::controlWindow(Control& control) {
    // Goes through window(), so asking for a control's handle creates its form's window and
    // controls if there are none yet.
    return window(control.owner()).controlWindow(control);
}

void Win32Backend::formCreated(Form& form) {
    // Each new form gets a fresh serial, even when it reuses a destroyed form's address; runLater
    // compares it.
    forms_[&form].serial = nextSerial_++;
}

void Win32Backend::formDestroyed(Form& form) {
    // Erasing the entry destroys the FormWindow and its native window; calls queued later for the
    // form then find no entry and are skipped.
    forms_.erase(&form);
}

void Win32Backend::formVisibilityChanged(Form& form) {
    // Showing a form makes its window if needed; hiding never creates a window just to hide it.
    if (form.visible()) {
        window(form).visibilityChanged();
    } else if (FormWindow* shown = existingWindow(form)) {
        shown->visibilityChanged();
    }
}

void Win32Backend::formBroughtToFront(Form& form) {
    if (FormWindow* shown = existingWindow(form)) shown->bringToFront();
}

void Win32Backend::controlChanged(Control& control, Property property, int index) {
    FormWindow* shown = existingWindow(control.owner());
    if (shown == nullptr) return;  // made from the model when the window is first needed
    if (shown->handle(control) == nullptr) {
        // Added after the window was made: created once its constructor is done.
        const Form* form = &control.owner();
        // The rebuild is tied to the form's serial, so it is skipped if the form goes first, and
        // it looks the window up again since the window may be gone by then.
        deliverLater(form, [this, form] {
            if (FormWindow* window = existingWindow(*form)) window->build();
        });
        return;
    }
    shown->controlChanged(control, property, index);
}

void Win32Backend::controlDestroyed(Control& control) {
    if (FormWindow* shown = existingWindow(control.owner())) shown->controlDestroyed(control);
}

void Win32Backend::formChanged(Form& form, Property property) {
    if (FormWindow* shown = existingWindow(form)) shown->formChanged(property);
}

HFONT Win32Backend::font(const Font& font, int dpi) {
    // There is one HFONT per distinct font and dpi, shared by every control and kept until the
    // backend is destroyed. For example, family Sans, 11 pixels, bold, charset ANSI at 144 dpi
    // gives the key "Sans|11|b|ANSI|144".
    const std::string key = font.family + '|' + std::to_string(font.pixelSize) + '|' +
                            (font.bold ? "b" : "") + (font.underline ? "u" : "") + '|' +
                            font.charset + '|' + std::to_string(dpi);
    if (auto found = fonts_.find(key); found != fonts_.end()) return found->second;
    // Any charset name other than the two below keeps DEFAULT_CHARSET.
    BYTE charset = DEFAULT_CHARSET;
    if (font.charset == "EASTEUROPE") charset = EASTEUROPE_CHARSET;
    if (font.charset == "ANSI") charset = ANSI_CHARSET;
    // A negative height asks for the character height rather than the cell height, scaled from 96
    // dpi to the window's; MulDiv rounds to nearest, so 11 pixels at 144 dpi gives -17.
    HFONT made = CreateFontW(
        -MulDiv(font.pixelSize, dpi, 96), 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE,
        font.underline ? TRUE : FALSE, FALSE, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, widen(font.family).c_str());
    fonts_[key] = made;
    return made;
}

void Win32Backend::setApplicationIcon(const std::string& bytes) {
    // The bytes are kept, and the icon is decoded at both the system's large and small icon sizes.
    // Forms, and tray icons without icon data of their own, are then told to pick up the new
    // icons.
    appIconBytes_ = bytes;
    if (appIcon_ != nullptr) DestroyIcon(appIcon_);
    if (appIconSmall_ != nullptr) DestroyIcon(appIconSmall_);
    appIcon_ = iconFromIco(bytes, GetSystemMetrics(SM_CXICON));
    appIconSmall_ = iconFromIco(bytes, GetSystemMetrics(SM_CXSMICON));
    for (auto& [form, entry] : forms_) {
        if (entry.window) entry.window->formChanged(Property::Picture);
    }
    for (auto& [model, state] : trays_) {
        if (model->iconData().empty())
            trayChanged(const_cast<TrayIcon&>(*model), Property::Picture);
    }
}

// --- timers -----------------------------------------------------------------------------------

void Win32Backend::timerChanged(Timer& timer) {
    // A timer seen for the first time gets the next id; a fresh map entry reads 0, and ids are
    // never reused. Every change restarts the period from now, and a disabled timer or one with
    // interval 0 stays stopped.
    UINT_PTR& id = timerIds_[&timer];
    if (id == 0) {
        id = nextTimerId_++;
        timers_[id].timer = &timer;
        timers_[id].id = id;
    }
    TimerState& state = timers_[id];
    // KillTimer comes first, so a change never leaves the previous period's system timer running.
    KillTimer(hidden_, id);
    state.running = false;
    if (!timer.enabled() || timer.interval() == 0) return;
    state.deadline = nowMs() + timer.interval();
    state.running = true;
    armPiece(state);
}

void Win32Backend::armPiece(TimerState& state) {
    // Arms one piece towards the deadline, clamped between USER_TIMER_MINIMUM and kLongestPiece;
    // SetTimer with the same id replaces the earlier piece. An interval of 3,000,000,000 ms arms
    // 2,147,483,647 first; when that fires, timerExpired sees the deadline still ahead and arms
    // the remaining 852,516,353 or so. A deadline already passed gives the minimum.
    const std::uint64_t now = nowMs();
    const std::uint64_t remaining = state.deadline > now ? state.deadline - now : 0;
    state.piece = std::max<std::uint64_t>(USER_TIMER_MINIMUM, std::min(remaining, kLongestPiece));
    SetTimer(hidden_, state.id, static_cast<UINT>(state.piece), nullptr);
}

void Win32Backend::timerDestroyed(Timer& timer) {
    // Unknown timers are ignored; otherwise the system timer, its state and its id are all
    // dropped.
    auto found = timerIds_.find(&timer);
    if (found == timerIds_.end()) return;
    KillTimer(hidden_, found->second);
    timers_.erase(found->second);
    timerIds_.erase(found);
}

const TimerState* Win32Backend::timerState(const Timer& timer) const {
    // Null for a timer never armed or already destroyed.
    auto found = timerIds_.find(&timer);
    if (found == timerIds_.end()) return nullptr;
    auto state = timers_.find(found->second);
    return state != timers_.end() ? &state->second : nullptr;
}

void Win32Backend::timerExpired(UINT_PTR id) {
    auto found = timers_.find(id);
    // A WM_TIMER for an id no longer known kills that system timer, so it stops arriving.
    if (found == timers_.end()) {
        KillTimer(hidden_, id);
        return;
    }
    TimerState& state = found->second;
    Timer* timer = state.timer;
    // A timer stopped or emptied in the model since the piece was armed is stopped here too,
    // rather than ticking once more.
    if (!state.running || !timer->enabled() || timer->interval() == 0) {
        KillTimer(hidden_, id);
        state.running = false;
        return;
    }
    const std::uint64_t now = nowMs();
    if (now < state.deadline) {
        armPiece(state);  // one piece of a long period is over
        return;
    }
    // The next period counts from this deadline, so that ticks keep their rhythm; after a
    // long stall it counts from now instead of firing a burst.
    state.deadline += timer->interval();
    if (state.deadline <= now) state.deadline = now + timer->interval();
    // The next piece is armed before the tick is delivered, so the period does not stretch by the
    // time the handler takes.
    armPiece(state);
    // The handler may destroy the timer (its form goes): nothing of `state` afterwards.
    deliver([timer] { timer->tick(); });
}

// --- dialogs ----------------------------------------------------------------------------------

MessageButton Win32Backend::messageBox(const MessageBoxSpec& spec) {
    // When the program is ending, no box is shown and the answer is None.
    if (terminated()) return MessageButton::None;
    UINT style = MB_SETFOREGROUND;
    switch (spec.type) {
        case MessageType::Warning:
            style |= MB_ICONWARNING;
            break;
        case MessageType::Error:
            style |= MB_ICONERROR;
            break;
        case MessageType::Information:
            style |= MB_ICONINFORMATION;
            break;
        case MessageType::Confirmation:
            style |= MB_ICONQUESTION;
            break;
    }
    // A value of 0 keeps OK boxes unsubclassed. A Yes/No box starts from kIgnoreCancel, and a
    // cancel button of No or Yes maps to the id its answer ends the box with.
    int cancelAnswer = 0;
    if (spec.buttons == MessageButtons::YesNo) {
        style |= MB_YESNO;
        if (spec.defaultButton == MessageButton::No) style |= MB_DEFBUTTON2;
        cancelAnswer = kIgnoreCancel;
        if (spec.cancelButton == MessageButton::No) cancelAnswer = IDNO;
        if (spec.cancelButton == MessageButton::Yes) cancelAnswer = IDYES;
    } else {
        style |= MB_OK;
    }
    // The model has disabled the forms it means to; the box has no owner so that the
    // system disables nothing more (the tray menu and other windows keep working).
    HWND previousBox = messageBoxWindow_;
    // Boxes nest: a timer's or a worker's handler run from this box's own loop may open another.
    // Each call saves the state of the box around it, clears the slot for its own box, and
    // restores everything after MessageBoxW returns.
    messageBoxWindow_ = nullptr;
    HWND* previousSlot = boxSlot;
    boxSlot = &messageBoxWindow_;
    HHOOK previousHook = boxHook;
    const int previousCancel = boxCancelAnswer;
    const WNDPROC previousProc = boxOriginalProc;
    boxCancelAnswer = cancelAnswer;
    // A thread hook on the GUI thread catches the box as it activates. If setting the hook fails,
    // the box still opens, just without being caught or subclassed.
    boxHook = SetWindowsHookExW(WH_CBT, boxHookProc, nullptr, guiThreadId_);
    ++messageBoxDepth_;
    const int answer =
        MessageBoxW(nullptr, widen(spec.text).c_str(), widen(spec.caption).c_str(), style);
    --messageBoxDepth_;
    if (boxHook != nullptr) UnhookWindowsHookEx(boxHook);
    boxHook = previousHook;
    boxCancelAnswer = previousCancel;
    boxOriginalProc = previousProc;
    boxSlot = previousSlot;
    messageBoxWindow_ = previousBox;
    // The error is raised only after the outer box's state is restored, so an error from a handler
    // run inside the box leaves the hook state as it was.
    rethrowPending();
    // An answer of 0, given by EndDialog in closeMessageBoxIfTerminated, falls to None.
    switch (answer) {
        case IDOK:
            return MessageButton::Ok;
        case IDCANCEL:
            // Escape on a box with OK only answers OK, as the system's box does.
            if (spec.buttons == MessageButtons::Ok) return MessageButton::Ok;
            return spec.cancelButton != MessageButton::None ? spec.cancelButton
                                                            : MessageButton::Cancel;
        case IDYES:
            return MessageButton::Yes;
        case IDNO:
            return MessageButton::No;
        default:
            return MessageButton::None;
    }
}

std::optional<std::string> Win32Backend::executeSaveDialog(SaveDialog& dialog) {
    if (terminated()) return std::nullopt;
    std::wstring filter = widen(dialog.filter);
    // A filter such as "Text|*.txt|All|*.*" becomes NUL-separated name and pattern pairs; the two
    // pushed NULs end the list.
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    std::wstring extension = widen(dialog.defaultExt);
    // Both "*.txt" and ".txt" become "txt", since lpstrDefExt takes the extension without its dot.
    while (!extension.empty() && (extension.front() == L'*' || extension.front() == L'.')) {
        extension.erase(0, 1);
    }
    std::wstring title = widen(dialog.title);
    // The buffer has room for 32768 units, the longest extended path, and the initial name is cut
    // short to leave room for its terminator.
    std::vector<wchar_t> path(32768, L'\0');
    const std::wstring initial = widen(dialog.fileName);
    std::copy_n(initial.begin(), std::min(initial.size(), path.size() - 1), path.begin());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = nullptr;
    ofn.lpstrFilter = dialog.filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path.data();
    ofn.nMaxFile = static_cast<DWORD>(path.size());
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    // OFN_NOCHANGEDIR leaves the process's current directory as it was, and OFN_PATHMUSTEXIST
    // refuses a folder that does not exist.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
    if (dialog.hideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
    if (dialog.enableSizing) ofn.Flags |= OFN_ENABLESIZING;
    const BOOL chosen = GetSaveFileNameW(&ofn);
    rethrowPending();
    // Set on every run, and false when nothing was chosen.
    dialog.extensionDifferent = chosen != FALSE && (ofn.Flags & OFN_EXTENSIONDIFFERENT) != 0;
    // A program that ended while the dialog was open gets no path.
    if (chosen == FALSE || terminated()) return std::nullopt;
    return narrow(path.data());
}

// --- the public face ---------------------------------------------------------------------------

std::unique_ptr<Backend> createWin32Backend() {
    return std::make_unique<Win32Backend>();
}

void setApplicationIcon(Backend& backend, const std::string& bytes) {
    // On any other backend this does nothing.
    if (auto* win = dynamic_cast<Win32Backend*>(&backend)) win->setApplicationIcon(bytes);
}

}  // namespace zr::ui::win32
