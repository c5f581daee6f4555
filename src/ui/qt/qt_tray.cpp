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
// How often a program without a notification area looks for an X11 tray; after the grace
// period, when the window has been shown, less often.
constexpr int kAreaPollMs = 200;
constexpr int kAreaPollAfterGraceMs = 1000;
// How long an X11 tray that appeared after the program may wait for a StatusNotifierWatcher
// of the same panel (Xfce's offers both; the item is the richer of the two).
constexpr qint64 kWatcherAfterX11TrayMs = 2000;
// A watcher that comes within this time after the X11 tray appeared belongs to the same
// panel: it takes the icon over from the X11 tray.
constexpr qint64 kSamePanelMs = 10000;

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

// Whether a StatusNotifierWatcher is on the session bus.
bool watcherPresent() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() != nullptr &&
           bus.interface()->isServiceRegistered(kWatcherService).value();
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

// The protocol Qt gives its first icon: its own StatusNotifierItem when a host is
// registered, else the X11 tray. The tests' offscreen platform has neither.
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
    // item and enabled states are those of that moment.
    QObject::connect(menu_.get(), &QMenu::aboutToShow, &context_, [this] {
        openMenu();
        rebuildMenu();
    });
    grace_.setSingleShot(true);
    grace_.setInterval(kTrayGraceSeconds * 1000);
    QObject::connect(&grace_, &QTimer::timeout, &context_, [this] { graceExpired(); });
    if (protocolForTests) {
        *protocolForTests ? makeItem() : makeX11Icon();
        return;
    }
    if (!onX11() && !onWayland()) {
        makeX11Icon();  // Qt's answer there: no tray
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // A panel started late, or restarted: its watcher's name gets an owner.
        watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus,
                                                         QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, &context_,
                         [this](const QString&, const QString&, const QString& owner) {
                             if (!owner.isEmpty()) watcherAppeared();
                         });
    }
    if (watcherPresent()) {
        makeItem();
    } else if (onX11() && x11TrayOwned()) {
        makeX11Icon();
    } else {
        waitForNotificationArea();
    }
}

TrayDriver::~TrayDriver() {
    notifications_.withdraw();
}

void TrayDriver::waitForNotificationArea() {
    if (!onX11()) {
        return;  // on Wayland only a watcher can come
    }
    areaPoll_.setInterval(kAreaPollMs);
    QObject::connect(&areaPoll_, &QTimer::timeout, &context_,
                     [this] { lookForNotificationArea(); });
    areaPoll_.start();
}

void TrayDriver::lookForNotificationArea() {
    if (icon_ || item_) {
        areaPoll_.stop();
        return;
    }
    if (!x11TrayOwned()) {
        x11TraySeen_.invalidate();
        return;
    }
    if (!x11TraySeen_.isValid()) {
        x11TraySeen_.start();
    }
    if (!watcher_ || x11TraySeen_.elapsed() >= kWatcherAfterX11TrayMs) {
        makeX11Icon();
    }
}

void TrayDriver::watcherAppeared() {
    if (item_) {
        item_->registerWithWatcher();
        return;
    }
    // An X11 icon stays where it is when that tray has long been in use; one made just
    // before the watcher of the same panel came gives way to the item.
    if (icon_ && x11TrayOwned() &&
        (!x11TraySeen_.isValid() || x11TraySeen_.elapsed() >= kSamePanelMs)) {
        return;
    }
    makeItem();
}

void TrayDriver::makeX11Icon() {
    areaPoll_.stop();
    qtStatusNotifier_ = protocolForTests ? false : qtChoosesStatusNotifier();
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

void TrayDriver::makeItem() {
    areaPoll_.stop();
    if (icon_) {
        // Never two icons: the X11 one goes before the item shows.
        hideBalloon();
        icon_->hide();
        icon_.reset();
    }
    StatusNotifierItem::Handlers handlers;
    handlers.activate = [this] {
        TrayIcon& model = model_;
        backend_.deliver([&model] { model.doubleClick(); });
    };
    handlers.contextMenu = [this](int x, int y) { menu_->popup(QPoint(x, y)); };
    handlers.menuOpening = [this] { openMenu(); };
    handlers.clicked = [this](MenuItem& item) {
        PopupMenu* popup = model_.popupMenu();
        backend_.deliverLater(popup != nullptr ? &popup->owner() : nullptr,
                              [&item] { item.click(); });
    };
    item_ = std::make_unique<StatusNotifierItem>(QDBusConnection::sessionBus(),
                                                 QStringLiteral("zodaraziz"), std::move(handlers));
    item_->setTitle(Application::exists() ? toQString(Application::instance().title())
                                          : QGuiApplication::applicationDisplayName());
    sync(Property::Picture);
    sync(Property::Hint);
    sync(Property::PopupMenu);
    if (model_.visible()) {
        sync(Property::Visible);
    }
}

void TrayDriver::openMenu() {
    PopupMenu* popup = model_.popupMenu();
    if (popup == nullptr) {
        return;
    }
    menuOpening_ = true;
    backend_.deliver([popup] { popup->popup(); });
    menuOpening_ = false;
}

void TrayDriver::activated(QSystemTrayIcon::ActivationReason reason) {
    // The X11 tray reports a double-click (after the single click of its first press,
    // which does nothing); Qt's own StatusNotifierItem reports its activation (the
    // panel's click) as Trigger and has no double-click. The middle click (MiddleClick,
    // the item's secondary activation) does nothing.
    const bool open = qtStatusNotifier_ ? reason == QSystemTrayIcon::Trigger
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
    if (item_) {
        // The menu travels to the panel as a D-Bus menu (every item, separator and
        // accelerator), which has no bold item: there the default item looks like the
        // others.
        switch (property) {
            case Property::Picture:
                item_->setIcon(model_.iconData().empty() ? backend_.applicationIcon()
                                                         : decodeIcon(model_.iconData()));
                break;
            case Property::Hint:
                item_->setToolTip(toQString(model_.hint()));
                break;
            case Property::PopupMenu:
                rebuildMenu();
                item_->setMenu(model_.popupMenu());
                break;
            case Property::Visible:
                item_->setVisible(model_.visible());
                break;
            default:
                break;
        }
        return;
    }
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

bool TrayDriver::available() const {
    if (item_) {
        return true;
    }
    return icon_ && QSystemTrayIcon::isSystemTrayAvailable();
}

const char* TrayDriver::state() const {
    if (item_) {
        return item_->visible() ? "shown" : "hidden";
    }
    if (icon_) {
        return icon_->isVisible() ? "shown" : "hidden";
    }
    return "waiting";
}

void TrayDriver::graceExpired() {
    grace_.stop();
    if (!icon_ && !item_) {
        if (!watcher_) {
            // No session bus, so no watcher can come: the X11 icon now, which Qt docks
            // by itself when an X11 tray appears later.
            makeX11Icon();
        } else {
            areaPoll_.setInterval(kAreaPollAfterGraceMs);
        }
    }
    if (fellBack_ || available() || !model_.visible()) {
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
    if (item_ ? !item_->visible()
              : !icon_ || !icon_->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    const int timeout = timeoutMs > 600000u ? 600000 : static_cast<int>(timeoutMs);
    if (statusNotifier()) {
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
    if (!balloonShown_ || (!icon_ && !item_)) {
        return;
    }
    balloonShown_ = false;
    if (statusNotifier()) {
        notifications_.withdraw();
        return;
    }
    // On the X11 tray Qt draws the balloon itself: an empty message withdraws the one
    // that is showing and shows nothing new.
    icon_->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
}

}  // namespace zr::ui::qt
