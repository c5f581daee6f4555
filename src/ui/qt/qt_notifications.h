#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "ui/types.h"

namespace zr::ui::qt {

// A balloon's text as the desktop shows it: a carriage return (with or without a line
// feed after it) ends a line, on every kind of tray.
QString balloonLines(const QString& text);
// The body of a desktop notification: the balloon's lines, escaped where the
// notification server reads its body as markup.
QString notificationBody(const QString& text, bool bodyMarkup);

// Balloons as desktop notifications (org.freedesktop.Notifications on the session bus),
// where the tray is a StatusNotifierItem. Sent here rather than through Qt's tray, which
// can neither withdraw a notification nor leave out an empty one: a withdrawn balloon
// closes its notification, and a balloon without title and text is never posted.
class DesktopNotifications {
  public:
    DesktopNotifications() = default;
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Posts a notification; false when there is nothing to show or no bus.
    bool show(const QString& appName, const QString& title, const QString& text, BalloonIcon kind,
              int timeoutMs);
    // Closes the notification posted last, if it is still there.
    void withdraw();

  private:
    struct Posted {
        unsigned id = 0;
        bool answered = false;
        bool withdrawn = false;
    };
    bool bodyMarkup();

    QObject context_;
    std::shared_ptr<Posted> current_;
    std::optional<bool> bodyMarkup_;
};

}  // namespace zr::ui::qt
