#pragma once

#include <QElapsedTimer>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <optional>

#include "ui/qt/qt_notifications.h"
#include "ui/qt/qt_status_notifier.h"
#include "ui/tray_icon.h"

class QDBusServiceWatcher;

namespace zr::ui::qt {

class QtBackend;

// The model's tray icon, on whichever kind of notification area the desktop offers:
// - a StatusNotifierItem of our own on the session bus (StatusNotifierItem above), used
//   whenever a StatusNotifierWatcher is there, also when it registers long after the
//   program started or comes back after a restart of the panel;
// - a QSystemTrayIcon on the X11 system tray (XEmbed), used when that tray is there and
//   no watcher is. It is made only then: Qt settles its own choice of protocol once per
//   process, when its first icon is made, and must settle it for XEmbed.
// While neither is there the driver waits for one (the watcher's name on the bus, and a
// look at the X11 tray's selection now and then). A panel that offers both (Xfce's) gets a
// moment for its watcher, and its watcher replaces an X11 icon made just before; a watcher
// that comes while an X11 tray has long been in use leaves the icon where it is. Only one
// icon is ever shown. If no notification area of any kind is there a few seconds after
// the icon was first shown, the icon's form is shown once, so that the program is never
// running out of reach.
class TrayDriver {
  public:
    TrayDriver(QtBackend& backend, TrayIcon& icon);
    ~TrayDriver();
    TrayDriver(const TrayDriver&) = delete;
    TrayDriver& operator=(const TrayDriver&) = delete;

    void sync(Property property);
    // An item of the model's menu changed (caption, enabled, visible, default).
    void menuChanged() {
        if (item_) item_->menuChanged();
    }
    bool showBalloon(const QString& title, const QString& text, BalloonIcon kind,
                     unsigned timeoutMs);
    void hideBalloon();

    // Whether a notification area takes the icon now.
    bool available() const;
    // What the icon is doing, for the tests' snapshot: "shown", "hidden" or "waiting".
    const char* state() const;
    // Whether the QSystemTrayIcon is made (see above); qtIcon() needs it.
    bool iconMade() const { return icon_ != nullptr; }
    QSystemTrayIcon& qtIcon() { return *icon_; }
    // Our own StatusNotifierItem, while the icon is one (else nullptr).
    StatusNotifierItem* item() { return item_.get(); }
    QMenu& menu() { return *menu_; }
    // Whether the icon is a StatusNotifierItem. Such an item reports a click as its
    // activation; there is no double-click.
    bool statusNotifier() const { return item_ != nullptr || (icon_ && qtStatusNotifier_); }
    // Whether the icon's form was shown because no notification area came.
    bool fellBackToWindow() const { return fellBack_; }
    // The last balloon accepted: title and text (snapshots of the tests' build).
    const QString& lastBalloon() const { return lastBalloon_; }
    // The model's menu is being opened through the icon (its popup() runs).
    bool menuOpening() const { return menuOpening_; }
    // Runs the end of the grace period now (tests).
    void graceExpired();
    // Tests: the kind of icon made from now on, instead of asking the desktop (true: our
    // StatusNotifierItem, false: a QSystemTrayIcon).
    static void decideProtocolForTests(std::optional<bool> statusNotifier);

  private:
    void makeX11Icon();
    void makeItem();
    void watcherAppeared();
    void activated(QSystemTrayIcon::ActivationReason reason);
    void openMenu();
    void rebuildMenu();
    void waitForNotificationArea();
    void lookForNotificationArea();

    QtBackend& backend_;
    TrayIcon& model_;
    QObject context_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<StatusNotifierItem> item_;
    // Whether Qt gave the QSystemTrayIcon its own StatusNotifierItem.
    bool qtStatusNotifier_ = false;
    DesktopNotifications notifications_;
    // The StatusNotifierWatcher's name on the bus, for the program's life.
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    // While no notification area is there: a look at the X11 tray now and then.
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
