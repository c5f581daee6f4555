#pragma once

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <optional>

#include "ui/qt/qt_notifications.h"
#include "ui/tray_icon.h"

class QDBusServiceWatcher;

namespace zr::ui::qt {

class QtBackend;

// The model's tray icon on a QSystemTrayIcon, on either kind of notification area Qt
// speaks: the X11 system tray (XEmbed), or a StatusNotifierItem on the session bus with
// balloons as desktop notifications. Qt chooses once per process, when the first icon is
// made: the StatusNotifierItem when a StatusNotifierWatcher with a host is registered,
// otherwise the X11 tray (on Wayland, no tray at all). So that a panel started a little
// after the program (an early autostart) still gets the item, the icon is made only once
// a notification area of either kind is there, or when the grace period ends; a panel
// that offers both gets a moment for its watcher. Qt docks an X11 icon by itself when a
// notification area appears later or comes back after a restart of the panel. If no
// notification area of any kind is there a few seconds after the icon was first shown,
// the icon's form is shown once, so that the program is never running out of reach.
class TrayDriver {
  public:
    TrayDriver(QtBackend& backend, TrayIcon& icon);
    ~TrayDriver();
    TrayDriver(const TrayDriver&) = delete;
    TrayDriver& operator=(const TrayDriver&) = delete;

    void sync(Property property);
    bool showBalloon(const QString& title, const QString& text, BalloonIcon kind,
                     unsigned timeoutMs);
    void hideBalloon();

    // Whether the QSystemTrayIcon is made (see above); qtIcon() needs it.
    bool iconMade() const { return icon_ != nullptr; }
    QSystemTrayIcon& qtIcon() { return *icon_; }
    QMenu& menu() { return *menu_; }
    // Whether the icon is a StatusNotifierItem (decided when it was created). Such an
    // item reports a click as its activation; there is no double-click.
    bool statusNotifier() const { return statusNotifier_; }
    // Whether the icon's form was shown because no notification area came.
    bool fellBackToWindow() const { return fellBack_; }
    // The last balloon accepted: title and text (snapshots of the tests' build).
    const QString& lastBalloon() const { return lastBalloon_; }
    // The model's menu is being opened through the icon (its popup() runs).
    bool menuOpening() const { return menuOpening_; }
    // Runs the end of the grace period now (tests).
    void graceExpired();
    // Tests: the protocol of icons made from now on, instead of asking the desktop.
    static void decideProtocolForTests(std::optional<bool> statusNotifier);

  private:
    void makeIcon();
    void activated(QSystemTrayIcon::ActivationReason reason);
    void rebuildMenu();
    void waitForNotificationArea();
    void lookForNotificationArea();

    QtBackend& backend_;
    TrayIcon& model_;
    QObject context_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool statusNotifier_ = false;
    DesktopNotifications notifications_;
    // While no notification area is there: the watcher's name on the bus, and a look
    // for either kind of area now and then.
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    QTimer areaPoll_;
    QElapsedTimer x11TraySeen_;
    QTimer grace_;
    bool graceStarted_ = false;
    bool fellBack_ = false;
    bool balloonShown_ = false;
    bool menuOpening_ = false;
    QString lastBalloon_;
};

}  // namespace zr::ui::qt
