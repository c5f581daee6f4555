#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

#include "ui/tray_icon.h"

namespace zr::ui::qt {

class QtBackend;

// The model's tray icon on a QSystemTrayIcon. Qt docks the icon by itself when a
// notification area appears later or comes back after a restart of the panel. If none
// is there a few seconds after the icon was first shown, the icon's form is shown once,
// so that the program is never running out of the user's reach.
class TrayDriver {
  public:
    TrayDriver(QtBackend& backend, TrayIcon& icon);
    TrayDriver(const TrayDriver&) = delete;
    TrayDriver& operator=(const TrayDriver&) = delete;

    void sync(Property property);
    bool showBalloon(const QString& title, const QString& text, BalloonIcon kind,
                     unsigned timeoutMs);
    void hideBalloon();

    QSystemTrayIcon& qtIcon() { return icon_; }
    QMenu& menu() { return *menu_; }
    // Whether the icon's form was shown because no notification area came.
    bool fellBackToWindow() const { return fellBack_; }
    // The last balloon accepted: title and text (snapshots of the tests' build).
    const QString& lastBalloon() const { return lastBalloon_; }
    // The model's menu is being opened through the icon (its popup() runs).
    bool menuOpening() const { return menuOpening_; }
    // Runs the end of the grace period now (tests).
    void graceExpired();

  private:
    void rebuildMenu();

    QtBackend& backend_;
    TrayIcon& model_;
    QObject context_;
    QSystemTrayIcon icon_;
    std::unique_ptr<QMenu> menu_;
    QTimer grace_;
    bool graceStarted_ = false;
    bool fellBack_ = false;
    bool balloonShown_ = false;
    bool menuOpening_ = false;
    QString lastBalloon_;
};

}  // namespace zr::ui::qt
