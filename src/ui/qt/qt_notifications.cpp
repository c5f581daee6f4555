/*
 * Posts balloons as desktop notifications over the session bus and can withdraw the last one. show
 * builds a Notify call and sends it asynchronously; the server's answer arrives later through a
 * watcher parented to context_. Before the first send it asks the server once whether the body is
 * read as markup. A shared Posted record links that answer with withdraw: whichever of the two
 * comes second closes the notification, so a balloon withdrawn before the server returned its id
 * is still closed.
 */
#include "ui/qt/qt_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace zr::ui::qt {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// A server that does not answer within this time is taken to read plain text.
constexpr int kCapabilitiesTimeoutMs = 2000;

QString iconName(BalloonIcon kind) {
    switch (kind) {
        case BalloonIcon::None:
            break;
        case BalloonIcon::Info:
            return QStringLiteral("dialog-information");
        case BalloonIcon::Warning:
            return QStringLiteral("dialog-warning");
        case BalloonIcon::Error:
            return QStringLiteral("dialog-error");
    }
    return {};
}

void closeNotification(unsigned id) {
    QDBusMessage close = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                        QStringLiteral("CloseNotification"));
    close << id;
    QDBusConnection::sessionBus().send(close);
}

}  // namespace

// The CRLF pass must come first, or each CRLF would turn into two line feeds: "a\r\nb\rc" becomes
// "a\nb\nc".
QString balloonLines(const QString& text) {
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

QString notificationBody(const QString& text, bool bodyMarkup) {
    const QString lines = balloonLines(text);
    return bodyMarkup ? lines.toHtmlEscaped() : lines;
}

bool DesktopNotifications::bodyMarkup() {
    // The first call blocks for up to kCapabilitiesTimeoutMs. Once a reply arrives, the cached
    // value answers every later call.
    if (!bodyMarkup_) {
        QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                          QStringLiteral("GetCapabilities"));
        const QDBusMessage answer =
            QDBusConnection::sessionBus().call(ask, QDBus::Block, kCapabilitiesTimeoutMs);
        if (answer.type() != QDBusMessage::ReplyMessage) {
            return false;  // asked again with the next notification
        }
        // GetCapabilities returns a string list as its first argument. A missing or malformed list
        // reads as empty, which means plain text.
        bodyMarkup_ =
            answer.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
    }
    return *bodyMarkup_;
}

bool DesktopNotifications::show(const QString& appName, const QString& title, const QString& text,
                                BalloonIcon kind, int timeoutMs) {
    if (title.isEmpty() && text.isEmpty()) {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    QDBusMessage notify =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("zodaraziz"));
    // Notify's arguments in order: application name, the id to replace (0 for a new one), icon,
    // summary, body, actions (none), hints, and the timeout in milliseconds.
    notify << appName << 0u << iconName(kind) << balloonLines(title)
           << notificationBody(text, bodyMarkup()) << QStringList() << hints << timeoutMs;
    // Replacing current_ means withdraw reaches only this newest notification. An earlier Posted
    // lives on only inside its own pending lambda.
    auto posted = std::make_shared<Posted>();
    current_ = posted;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [posted](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         const QDBusPendingReply<unsigned> reply = *call;
                         // This is set even on error, so a later withdraw sees an answered
                         // notification with id 0 and sends no close.
                         posted->answered = true;
                         if (reply.isError()) {
                             return;
                         }
                         posted->id = reply.value();
                         // Withdrawn before the server told its number.
                         if (posted->withdrawn) {
                             closeNotification(posted->id);
                         }
                     });
    return true;
}

void DesktopNotifications::withdraw() {
    if (!current_) {
        return;
    }
    current_->withdrawn = true;
    // If the server has not answered yet, only the withdrawn flag is set here. The finished
    // handler in show then closes the notification once its id arrives.
    if (current_->answered && current_->id != 0) {
        closeNotification(current_->id);
    }
    current_.reset();
}

}  // namespace zr::ui::qt
