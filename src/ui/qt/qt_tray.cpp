#include "ui/qt/qt_tray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#ifdef ZR_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <cstdint>
#include <cstdlib>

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
// How often a program without a notification area looks for one.
constexpr int kAreaPollMs = 200;
// How long an X11 tray that appeared after the program may wait for a StatusNotifierWatcher
// of the same panel (Xfce's offers both; the item is the richer of the two).
constexpr qint64 kWatcherAfterX11TrayMs = 2000;

std::optional<bool> protocolForTests;

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The question Qt asks before it makes its first tray icon: a StatusNotifierWatcher on the
// session bus that has a host (a panel that shows the items).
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

// Whether an X11 system tray owns its selection on the default screen. Asked of the X
// server directly: Qt's own question would make it settle its choice of protocol.
bool x11TrayOwned() {
#ifdef ZR_HAVE_XCB
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) {
        return false;
    }
    // The screen DISPLAY names (":0.1": screen 1), the first when it names none.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const int screen = dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0;
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData()),
        nullptr);
    if (atom == nullptr) {
        return false;
    }
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_NONE;
    std::free(owner);
    std::free(atom);
    return owned;
#else
    return false;
#endif
}

// The protocol Qt gives its first icon: the StatusNotifierItem when a host is registered
// (on Wayland the only one there is), else the X11 tray. The tests' offscreen platform has
// neither.
bool qtChoosesStatusNotifier() {
    static const bool statusNotifier = [] {
        if (!onX11() && !onWayland()) {
            return false;
        }
        return statusNotifierHostRegistered();
    }();
    return statusNotifier;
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
    if (protocolForTests || (!onX11() && !onWayland()) || statusNotifierHostRegistered() ||
        x11TrayOwned()) {
        makeIcon();
    } else {
        waitForNotificationArea();
    }
}

TrayDriver::~TrayDriver() {
    notifications_.withdraw();
}

void TrayDriver::waitForNotificationArea() {
    areaPoll_.setInterval(kAreaPollMs);
    QObject::connect(&areaPoll_, &QTimer::timeout, &context_,
                     [this] { lookForNotificationArea(); });
    areaPoll_.start();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus,
                                                         QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceRegistered, &context_,
                         [this] { lookForNotificationArea(); });
    }
}

void TrayDriver::lookForNotificationArea() {
    if (icon_) {
        return;
    }
    if (statusNotifierHostRegistered()) {
        makeIcon();
        return;
    }
    if (onX11() && x11TrayOwned()) {
        if (!x11TraySeen_.isValid()) {
            x11TraySeen_.start();
        } else if (x11TraySeen_.elapsed() >= kWatcherAfterX11TrayMs) {
            makeIcon();
        }
    }
}

void TrayDriver::makeIcon() {
    areaPoll_.stop();
    watcher_.reset();
    statusNotifier_ = protocolForTests ? *protocolForTests : qtChoosesStatusNotifier();
    icon_ = std::make_unique<QSystemTrayIcon>();
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, &context_,
                     [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    sync(Property::Picture);
    sync(Property::Hint);
    sync(Property::PopupMenu);
    if (model_.visible()) {
        sync(Property::Visible);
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
    if (!icon_) {
        // Waiting for a notification area: the icon takes the model as it is when made.
        if (property == Property::Visible && model_.visible() && !graceStarted_) {
            graceStarted_ = true;
            grace_.start();
        }
        return;
    }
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
    if (!icon_) {
        makeIcon();  // Qt settles its protocol now; an X11 tray that comes later docks it
    }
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
    if (!icon_ || !icon_->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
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
    if (!balloonShown_ || !icon_) {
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
