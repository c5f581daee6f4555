#pragma once

// The Win32 backend's inner classes, shared by its sources and its tests. Only the files
// of src/ui/win32/ and tests/win32ui/ include this header.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <shellapi.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ui/backend.h"
#include "ui/control.h"
#include "ui/controls.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/timer.h"
#include "ui/tray_icon.h"

namespace zr::ui::win32 {

class Win32Backend;

// Messages of the backend's hidden window.
inline constexpr UINT kCallMessage = WM_APP + 1;    // a worker handed over a call
inline constexpr UINT kWakeMessage = WM_APP + 2;    // end conditions changed
inline constexpr UINT kLaterMessage = WM_APP + 3;   // run the deferred handlers
inline constexpr UINT kTrayMessage = WM_APP + 4;    // the shell's tray callback
inline constexpr UINT_PTR kSnapshotTimer = 0x5A5A;  // the end-to-end tests' requests

// Window classes.
inline constexpr const wchar_t* kFormClass = L"ZodarazizForm";
inline constexpr const wchar_t* kHiddenClass = L"ZodarazizHidden";

// A decoded picture: 32-bit premultiplied BGRA in a DIB section.
struct Picture {
    HBITMAP bitmap = nullptr;
    int width = 0;
    int height = 0;
};
// Decodes GIF, PNG, ICO, BMP bytes with the Windows Imaging Component (first frame).
Picture decodePicture(const std::string& bytes);
void freePicture(Picture& picture);
// An icon of the size nearest to `size` pixels from ICO bytes; nullptr when none.
HICON iconFromIco(const std::string& bytes, int size);

// The native control of one model control. Controls inside a group box or panel are
// children of the form window like the others, placed at the sum of their parents'
// offsets, so that their notifications reach the form.
struct ControlHandle {
    Control* model = nullptr;
    HWND hwnd = nullptr;
    int id = 0;
    HFONT font = nullptr;  // owned by the backend's font cache
    Picture picture;
    bool syncing = false;  // the control is being set from the model
};

// A form's top-level window: the designed client area below its menu bar, the controls
// at their designed (DPI-scaled) places.
class FormWindow {
  public:
    FormWindow(Win32Backend& backend, Form& form);
    ~FormWindow();
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;

    HWND hwnd() const { return hwnd_; }
    Form* form() const { return form_; }
    // Creates the controls that have no window yet.
    void build();
    ControlHandle* handle(const Control& control);
    HWND controlWindow(const Control& control);
    HMENU menuHandle() const { return menu_; }
    // The designed pixels in the monitor's pixels.
    int scale(int value) const { return MulDiv(value, dpi_, 96); }
    int dpi() const { return dpi_; }

    void controlChanged(Control& control, Property property, int index);
    void controlDestroyed(Control& control);
    void formChanged(Property property);
    void visibilityChanged();
    void bringToFront();

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam);

  private:
    ControlHandle& ensure(Control& control);
    void create();
    void createControl(ControlHandle& handle);
    void sync(ControlHandle& handle, Property property, int index);
    void syncAll(ControlHandle& handle);
    void syncGeometry(ControlHandle& handle);
    void syncFont(ControlHandle& handle);
    void syncVisible(ControlHandle& handle);
    void syncListStyle(ControlHandle& handle);
    void syncColumns(ControlHandle& handle);
    void fitColumns(ControlHandle& handle);
    void insertRow(ControlHandle& handle, int index);
    void updateRow(ControlHandle& handle, int index);
    void syncMemo(ControlHandle& handle);
    void applyStyle();
    void applySize();
    void applyMenu();
    void applyIcon();
    void applyTabOrder();
    void centre();
    void focusFirst();
    RECT absoluteRect(const Control& control) const;
    bool effectivelyVisible(const Control& control) const;
    void command(int id, int code, HWND control);
    LRESULT notify(NMHDR* header);
    void clickButton(bool isDefault);
    void drawImage(DRAWITEMSTRUCT* item);
    void drawPanel(DRAWITEMSTRUCT* item, ControlHandle& shown);
    HBRUSH colorStatic(HDC dc, HWND control);

    Win32Backend& backend_;
    Form* form_;
    HWND hwnd_ = nullptr;
    HMENU menu_ = nullptr;
    HICON icon_ = nullptr;
    HICON smallIcon_ = nullptr;
    HWND lastFocus_ = nullptr;
    int dpi_ = 96;
    int nextId_ = 100;
    bool placed_ = false;
    bool syncingState_ = false;
    std::unordered_map<const Control*, ControlHandle> controls_;
    std::map<UINT, MenuItem*> menuCommands_;
};

// A timer of the model on SetTimer, which takes periods up to 0x7FFFFFFF ms: longer
// unsigned periods are waited for in pieces.
struct TimerState {
    Timer* timer = nullptr;
    UINT_PTR id = 0;
    bool running = false;
    std::uint64_t deadline = 0;
    std::uint64_t piece = 0;
};

// The tray icon on Shell_NotifyIconW.
struct TrayState {
    TrayIcon* icon = nullptr;
    UINT id = 0;
    bool added = false;
    HICON hicon = nullptr;
};

class Win32Backend final : public Backend {
  public:
    Win32Backend();
    ~Win32Backend() override;

    static Win32Backend* current();

    // --- Backend ---------------------------------------------------------------------
    void processMessages() override;
    void waitForEvents(std::string_view loopOwner) override;
    void wakeUp() override;
    void invokeAndWait(std::function<void()> fn) override;
    std::uint64_t nowMs() const override;

    void formCreated(Form& form) override;
    void formDestroyed(Form& form) override;
    void formVisibilityChanged(Form& form) override;
    void formBroughtToFront(Form& form) override;
    void controlChanged(Control& control, Property property, int index) override;
    void controlDestroyed(Control& control) override;
    void formChanged(Form& form, Property property) override;
    void timerChanged(Timer& timer) override;
    void timerDestroyed(Timer& timer) override;

    MessageButton messageBox(const MessageBoxSpec& spec) override;
    std::optional<std::string> executeSaveDialog(SaveDialog& dialog) override;
    void popupMenuOpened(PopupMenu& menu) override;

    bool trayAvailable() const override;
    void trayCreated(TrayIcon& icon) override;
    void trayDestroyed(TrayIcon& icon) override;
    void trayChanged(TrayIcon& icon, Property property) override;
    bool trayShowBalloon(TrayIcon& icon, const std::string& title, const std::string& text,
                         BalloonIcon kind, unsigned timeoutMs) override;
    void trayHideBalloon(TrayIcon& icon) override;

    // --- used by the windows -----------------------------------------------------------
    // Runs user input through the model as the loop runs a handler; what still escapes
    // (not a std::exception) is kept and rethrown when control is back in our loop, never
    // unwound through the system's code.
    void deliver(const std::function<void()>& handler);
    // The same once the message being handled now has returned (menu commands after their
    // menu closed). Dropped when the form is destroyed first.
    void deliverLater(const Form* form, std::function<void()> handler);

    FormWindow& window(Form& form);
    FormWindow* existingWindow(const Form& form) const;
    HWND controlWindow(Control& control);
    HWND hiddenWindow() const { return hidden_; }
    HFONT font(const Font& font, int dpi);
    HICON applicationIcon(bool small) const { return small ? appIconSmall_ : appIcon_; }
    void setApplicationIcon(const std::string& bytes);
    const TimerState* timerState(const Timer& timer) const;
    const TrayState* trayState(const TrayIcon& icon) const;
    // Fills a menu handle from model items; the command ids go into `commands`.
    void fillMenu(HMENU menu, const std::vector<std::unique_ptr<MenuItem>>& items,
                  const PopupMenu* popup, std::map<UINT, MenuItem*>& commands, UINT& nextId);
    // Shows a popup menu at the pointer and runs the chosen item after it has closed.
    void trackPopup(PopupMenu& menu, HWND owner);
    // The message box open now (innermost), or nullptr.
    HWND openMessageBox() const { return messageBoxWindow_; }
    // The system-wide message of a re-created taskbar.
    UINT taskbarCreatedMessage() const { return taskbarCreated_; }
    // Handles one message of a form or the hidden window before dispatch (dialog keys).
    bool preTranslate(MSG& msg);

    LRESULT hiddenProc(UINT message, WPARAM wParam, LPARAM lParam);

    // What the visible windows show, as text (the end-to-end tests' build).
    void writeSnapshot(const std::string& path);
    void snapshotTick();

  private:
    struct PendingCall {
        std::function<void()> fn;
        bool done = false;
    };
    struct FormEntry {
        std::uint64_t serial = 0;
        std::unique_ptr<FormWindow> window;
    };

    void rethrowPending();
    bool runPendingCalls();
    void runLater();
    void dispatchOne(MSG& msg);
    void timerExpired(UINT_PTR id);
    void armPiece(TimerState& state);
    void addTrayIcon(TrayState& state);
    void updateTrayIcon(TrayState& state, UINT flags);
    void trayCallback(UINT id, LPARAM event);
    void sessionQuery(bool& answer);
    void closeMessageBoxIfTerminated();

    HINSTANCE instance_ = nullptr;
    HWND hidden_ = nullptr;
    UINT taskbarCreated_ = 0;
    DWORD guiThreadId_ = 0;
    std::thread::id guiThread_;
    std::exception_ptr pending_;
    std::unordered_map<const Form*, FormEntry> forms_;
    std::uint64_t nextSerial_ = 1;
    std::unordered_map<UINT_PTR, TimerState> timers_;
    std::unordered_map<const Timer*, UINT_PTR> timerIds_;
    UINT_PTR nextTimerId_ = 1;
    std::unordered_map<const TrayIcon*, TrayState> trays_;
    UINT nextTrayId_ = 1;
    std::map<std::string, HFONT> fonts_;
    HICON appIcon_ = nullptr;
    HICON appIconSmall_ = nullptr;
    std::string appIconBytes_;
    HWND messageBoxWindow_ = nullptr;
    std::string lastBalloon_;
    int messageBoxDepth_ = 0;

    struct LaterCall {
        const Form* form;
        std::uint64_t serial;
        std::function<void()> fn;
    };
    std::deque<LaterCall> later_;
    bool laterPosted_ = false;

    std::mutex callsMutex_;
    std::condition_variable callsDone_;
    std::deque<std::shared_ptr<PendingCall>> calls_;
    bool closed_ = false;
};

}  // namespace zr::ui::win32
