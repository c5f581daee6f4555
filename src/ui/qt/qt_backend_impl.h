#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "ui/backend.h"

class QAbstractEventDispatcher;
class QApplication;

namespace zr::ui::qt {

class FormWindow;
class TimerDriver;
class TrayDriver;

// The Qt 6 Widgets backend. The control model keeps every property and rule; this class
// mirrors the model in real widgets, created the first time a form is shown (or asked
// for), and turns user input back into the model's entry points.
// Around the creation of the Qt application: a display that cannot be reached ends the
// program with a clear message instead of Qt's abort.
void beginQtStartup();
void endQtStartup();

class QtBackend final : public QObject, public Backend {
  public:
    QtBackend(int& argc, char** argv);
    ~QtBackend() override;

    // The backend alive in this process, or nullptr.
    static QtBackend* current();

    // --- Backend -------------------------------------------------------------------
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

    // --- used by the widgets ---------------------------------------------------------
    // Runs user input through the model the way the event loop runs a handler
    // (Application::dispatch). Whatever still escapes (not a std::exception: a test
    // harness signal) must not unwind through Qt: it is kept and rethrown when Qt hands
    // control back to processMessages/waitForEvents.
    void deliver(const std::function<void()>& handler);
    // The same, after the Qt event being handled now has returned (menu commands run
    // after their menu has closed). Dropped when `form` is destroyed first.
    void deliverLater(const Form* form, std::function<void()> handler);
    // Whether a form is still alive (by address and the serial it had when recorded).
    bool formAlive(const Form* form, std::uint64_t serial) const;
    std::uint64_t formSerial(const Form* form) const;

    // The form's window, created from the model when it does not exist yet.
    FormWindow& window(Form& form);
    FormWindow* existingWindow(const Form& form) const;
    // The widget showing a control (creating its form's window when needed).
    QWidget* widget(Control& control);
    TrayDriver* tray(const TrayIcon& icon) const;
    TimerDriver* timer(const Timer& timer) const;

    const QIcon& applicationIcon() const { return applicationIcon_; }
    void setApplicationIcon(const QIcon& icon);

    // Shows a popup menu of the model at the pointer.
    void showPopupMenu(PopupMenu& menu);
    // Session end from the desktop or a signal.
    void sessionEnds();
    void routeSessionEnd();
    // What the visible windows show, written to `path` on SIGUSR1 (test builds).
    void writeSnapshotsOnSignal(std::string path);
    void writeSnapshot(const std::string& path);
    void takeInputOnSignal(std::string path);
    void takeInput(const std::string& path);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct FormEntry {
        std::uint64_t serial = 0;
        std::unique_ptr<FormWindow> window;
    };
    struct PendingCall {
        std::function<void()> fn;
        bool done = false;
    };

    void rethrowPending();
    // Runs the calls handed over by workers; whether there were any.
    bool runPendingCalls();
    void scheduleBuild(const Form& form);
    void watchSignal(int signal);
    void signalArrived(int signal);
    void raiseModalWindow();

    std::unique_ptr<QApplication> application_;
    std::chrono::steady_clock::time_point start_;
    std::unordered_map<const Form*, FormEntry> forms_;
    std::uint64_t nextSerial_ = 1;
    std::unordered_map<const Timer*, std::unique_ptr<TimerDriver>> timers_;
    std::unordered_map<const TrayIcon*, std::unique_ptr<TrayDriver>> trays_;
    std::exception_ptr pending_;
    QIcon applicationIcon_;
    // Windows of destroyed forms, deleted once Qt has left their event handlers.
    std::vector<QPointer<QWidget>> retired_;
    QPointer<QWidget> openPopup_;
    // The message box or dialog whose local loop runs innermost, if any.
    QPointer<QWidget> modalDialog_;

    // Calls handed over by worker threads.
    std::mutex callsMutex_;
    std::condition_variable callsDone_;
    std::deque<std::shared_ptr<PendingCall>> calls_;
    QAbstractEventDispatcher* dispatcher_ = nullptr;
    std::thread::id guiThread_;
    bool closed_ = false;

    bool sessionRouted_ = false;
    std::string snapshotPath_;
    std::string inputPath_;
};

}  // namespace zr::ui::qt
