#pragma once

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
// balloons as desktop notifications, chosen by Qt when the icon is created (a registered
// StatusNotifierWatcher with a host, or a platform other than X11). Qt docks an X11 icon
// by itself when a notification area appears later or comes back after a restart of the
// panel; when a StatusNotifierWatcher comes (a panel started after the program), the icon
// is created again so that Qt registers it there. If no notification area of any kind is
// there a few seconds after the icon was first shown, the icon's form is shown once, so
// that the program is never running out of the user's reach.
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
    // Makes the icon again, deciding its protocol anew (a watcher came or went).
    void recreateIcon();
    // Tests: the protocol of icons created from now on, instead of asking the desktop.
    static void decideProtocolForTests(std::optional<bool> statusNotifier);

  private:
    void createIcon();
    void activated(QSystemTrayIcon::ActivationReason reason);
    void rebuildMenu();
    void watchForStatusNotifierHost();
    void hostCheck();

    QtBackend& backend_;
    TrayIcon& model_;
    QObject context_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool statusNotifier_ = false;
    DesktopNotifications notifications_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    // After the watcher's name appears, until its host is registered.
    QTimer hostPoll_;
    int hostChecksLeft_ = 0;
    QTimer grace_;
    bool graceStarted_ = false;
    bool fellBack_ = false;
    bool balloonShown_ = false;
    bool menuOpening_ = false;
    QString lastBalloon_;
};

}  // namespace zr::ui::qt
