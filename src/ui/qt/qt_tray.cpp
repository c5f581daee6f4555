#include "ui/qt/qt_tray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include "ui/application.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_menus.h"
#include "ui/qt/qt_style.h"

namespace zr::ui::qt {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
// How often, and how many times, a watcher that has just come is asked for its host.
constexpr int kHostCheckMs = 200;
constexpr int kHostChecks = 50;

std::optional<bool> protocolForTests;

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The question Qt asks before it makes a tray icon on X11: a StatusNotifierWatcher on
// the session bus that has a host (a panel that shows the items).
bool statusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr ||
        !bus.interface()->isServiceRegistered(kWatcherService).value()) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage answer = bus.call(get, QDBus::Block, 2000);
    return answer.type() == QDBusMessage::ReplyMessage &&
           answer.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

// The protocol Qt gives an icon created now: on X11 the StatusNotifierItem when a host
// is registered, else the X11 tray; on Wayland always the StatusNotifierItem (it has no
// other). Other platforms (the tests' offscreen one) have neither.
bool iconWillBeStatusNotifier() {
    if (protocolForTests) {
        return *protocolForTests;
    }
    if (onX11()) {
        return statusNotifierHostRegistered();
    }
    return onWayland();
}

}  // namespace

void TrayDriver::decideProtocolForTests(std::optional<bool> statusNotifier) {
    protocolForTests = statusNotifier;
}

TrayDriver::TrayDriver(QtBackend& backend, TrayIcon& icon)
    : backend_(backend), model_(icon), menu_(std::make_unique<QMenu>()) {
    // The menu is built from the model each time it opens: captions, the bold default
    // item and enabled states are those of that moment. A StatusNotifierItem's menu
    // travels to the panel as a D-Bus menu (every item, separator and accelerator), which
    // has no bold item: there the default item looks like the others.
    QObject::connect(menu_.get(), &QMenu::aboutToShow, &context_, [this] {
        PopupMenu* popup = model_.popupMenu();
        if (popup == nullptr) {
            return;
        }
        menuOpening_ = true;
        backend_.deliver([popup] { popup->popup(); });
        menuOpening_ = false;
        rebuildMenu();
    });
    grace_.setSingleShot(true);
    grace_.setInterval(kTrayGraceSeconds * 1000);
    QObject::connect(&grace_, &QTimer::timeout, &context_, [this] { graceExpired(); });
    hostPoll_.setInterval(kHostCheckMs);
    QObject::connect(&hostPoll_, &QTimer::timeout, &context_, [this] { hostCheck(); });
    createIcon();
    watchForStatusNotifierHost();
}

TrayDriver::~TrayDriver() {
    notifications_.withdraw();
}

void TrayDriver::createIcon() {
    if (icon_) {
        // Its balloon goes with it; the new icon starts without one.
        hideBalloon();
        icon_->hide();
    }
    // The protocol is Qt's choice at this moment (see iconWillBeStatusNotifier).
    statusNotifier_ = iconWillBeStatusNotifier();
    icon_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, &context_,
                     [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
}

void TrayDriver::recreateIcon() {
    createIcon();
    sync(Property::Picture);
    sync(Property::Hint);
    sync(Property::PopupMenu);
    if (model_.visible()) {
        icon_->setVisible(true);
    }
}

void TrayDriver::activated(QSystemTrayIcon::ActivationReason reason) {
    // The X11 tray reports a double-click (after the single click of its first press,
    // which does nothing); a StatusNotifierItem reports its activation (the panel's
    // click) as Trigger and has no double-click. The middle click (MiddleClick, the
    // item's secondary activation) does nothing.
    const bool open = statusNotifier_ ? reason == QSystemTrayIcon::Trigger
                                      : reason == QSystemTrayIcon::DoubleClick;
    if (open) {
        TrayIcon& model = model_;
        backend_.deliver([&model] { model.doubleClick(); });
    }
}

void TrayDriver::watchForStatusNotifierHost() {
    if (protocolForTests || !(onX11() || onWayland())) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    watcher_ = std::make_unique<QDBusServiceWatcher>(
        kWatcherService, bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, &context_, [this] {
        // Its host registers with it a moment later.
        hostChecksLeft_ = kHostChecks;
        hostPoll_.start();
    });
    QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, &context_, [this] {
        hostPoll_.stop();
        // On X11 the icon goes back to the X11 tray, where Qt docks it
        // once one is there.
        if (statusNotifier_ && onX11()) {
            recreateIcon();
        }
    });
}

void TrayDriver::hostCheck() {
    if (statusNotifierHostRegistered()) {
        hostPoll_.stop();
        recreateIcon();
    } else if (--hostChecksLeft_ <= 0) {
        hostPoll_.stop();
    }
}

void TrayDriver::rebuildMenu() {
    PopupMenu* popup = model_.popupMenu();
    if (popup == nullptr) {
        menu_->clear();
        return;
    }
    const Form* owner = &popup->owner();
    QtBackend* backend = &backend_;
    fillMenu(*menu_, popup->items(), popup, [backend, owner](MenuItem& item) {
        backend->deliverLater(owner, [&item] { item.click(); });
    });
}

void TrayDriver::sync(Property property) {
    switch (property) {
        case Property::Picture:
            icon_->setIcon(model_.iconData().empty() ? backend_.applicationIcon()
                                                     : decodeIcon(model_.iconData()));
            break;
        case Property::Hint:
            icon_->setToolTip(toQString(model_.hint()));
            break;
        case Property::PopupMenu:
            rebuildMenu();
            icon_->setContextMenu(model_.popupMenu() != nullptr ? menu_.get() : nullptr);
            break;
        case Property::Visible:
            if (model_.visible() && icon_->icon().isNull()) {
                icon_->setIcon(backend_.applicationIcon());
            }
            icon_->setVisible(model_.visible());
            if (model_.visible() && !graceStarted_) {
                graceStarted_ = true;
                if (!QSystemTrayIcon::isSystemTrayAvailable()) {
                    grace_.start();
                }
            }
            break;
        default:
            break;
    }
}

void TrayDriver::graceExpired() {
    grace_.stop();
    if (fellBack_ || QSystemTrayIcon::isSystemTrayAvailable() || !model_.visible()) {
        return;
    }
    fellBack_ = true;
    Form& form = model_.owner();
    if (form.visible()) {
        return;
    }
    backend_.deliver([&form] {
        form.show();
        form.bringToFront();
    });
}

bool TrayDriver::showBalloon(const QString& title, const QString& text, BalloonIcon kind,
                             unsigned timeoutMs) {
    if (!icon_->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    const int timeout = timeoutMs > 600000u ? 600000 : static_cast<int>(timeoutMs);
    if (statusNotifier_) {
        const QString appName = Application::exists() ? toQString(Application::instance().title())
                                                      : QGuiApplication::applicationDisplayName();
        if (!notifications_.show(appName, title, text, kind, timeout)) {
            return false;
        }
    } else {
        if (!QSystemTrayIcon::supportsMessages() || (title.isEmpty() && text.isEmpty())) {
            return false;
        }
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        switch (kind) {
            case BalloonIcon::None:
                break;
            case BalloonIcon::Info:
                icon = QSystemTrayIcon::Information;
                break;
            case BalloonIcon::Warning:
                icon = QSystemTrayIcon::Warning;
                break;
            case BalloonIcon::Error:
                icon = QSystemTrayIcon::Critical;
                break;
        }
        icon_->showMessage(title, balloonLines(text), icon, timeout);
    }
    balloonShown_ = true;
    lastBalloon_ = title + QLatin1String(" | ") + text;
    return true;
}

void TrayDriver::hideBalloon() {
    if (!balloonShown_) {
        return;
    }
    balloonShown_ = false;
    if (statusNotifier_) {
        notifications_.withdraw();
        return;
    }
    // On the X11 tray Qt draws the balloon itself: an empty message withdraws the one
    // that is showing and shows nothing new.
    icon_->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
}

}  // namespace zr::ui::qt
