#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/types.h"

namespace zr::ui {

class Control;
class Form;
class Timer;
class TrayIcon;
class SaveDialog;
class PopupMenu;

// What a backend does for the ui kit. The control model (Form, controls, Timer,
// Application) keeps every property and all the contract's rules; a backend shows the
// model (Qt widgets, or nothing at all for the headless one), runs the event loop and
// feeds user input back through the model's own entry points, each wrapped in
// Application::dispatch so that an escaping exception reaches the error box.
class Backend {
  public:
    virtual ~Backend() = default;

    // --- event loop (GUI thread) -------------------------------------------------
    // Runs every event that is pending now (timer ticks due, posted calls, input);
    // never blocks. Re-entrant.
    virtual void processMessages() = 0;
    // Blocks until at least one event has been handled, then returns so that the
    // caller's loop can re-check its end condition. `loopOwner` names the loop
    // (the modal form's caption, a message box's caption, or "main loop") for
    // diagnostics. The headless backend advances its virtual clock here.
    virtual void waitForEvents(std::string_view loopOwner) = 0;
    // Makes a blocked waitForEvents return soon (end conditions changed).
    virtual void wakeUp() = 0;
    // From a worker thread: runs fn on the GUI thread and returns when it has returned.
    virtual void invokeAndWait(std::function<void()> fn) = 0;
    // Count of ExternalWork guards alive (see application.h); the headless backend waits
    // in real time for posted calls while it is above zero.
    virtual void externalWorkChanged(int /*alive*/) {}
    // Milliseconds of the loop's clock (virtual in the headless backend).
    virtual std::uint64_t nowMs() const = 0;

    // --- the model changed -------------------------------------------------------
    virtual void formCreated(Form&) {}
    virtual void formDestroyed(Form&) {}
    // A form was made visible or hidden (on-show has already run when showing).
    virtual void formVisibilityChanged(Form&) {}
    virtual void formBroughtToFront(Form&) {}
    virtual void controlChanged(Control&, Property, int /*index*/) {}
    virtual void controlDestroyed(Control&) {}
    virtual void formChanged(Form&, Property) {}
    // Interval, enabled state or handler changed: (re)schedule from now.
    virtual void timerChanged(Timer&) = 0;
    virtual void timerDestroyed(Timer&) = 0;

    // --- dialogs -------------------------------------------------------------------
    // Shows a message box and runs a nested loop until it is answered. The model has
    // already disabled the forms the contract says. Returns the button pressed; a box
    // ended by Application::terminate returns MessageButton::None.
    virtual MessageButton messageBox(const MessageBoxSpec& spec) = 0;
    // Runs the save dialog modally; the chosen full path, or nothing when cancelled.
    virtual std::optional<std::string> executeSaveDialog(SaveDialog& dialog) = 0;
    // Opens a popup menu at the pointer (the user's right click): the backend handles it.
    virtual void popupMenuOpened(PopupMenu&) {}

    // --- tray icon -----------------------------------------------------------------
    virtual bool trayAvailable() const = 0;
    virtual void trayCreated(TrayIcon&) {}
    virtual void trayDestroyed(TrayIcon&) {}
    virtual void trayChanged(TrayIcon&, Property) {}
    // Shows a balloon on the icon; false when it cannot be shown (icon not visible,
    // no tray). timeoutMs is a hint.
    virtual bool trayShowBalloon(TrayIcon&, const std::string& title, const std::string& text,
                                 BalloonIcon icon, unsigned timeoutMs) = 0;
    virtual void trayHideBalloon(TrayIcon&) {}
};

}  // namespace zr::ui
