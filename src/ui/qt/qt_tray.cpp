#include "ui/qt/qt_tray.h"

#include "ui/application.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/qt/qt_backend.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_menus.h"
#include "ui/qt/qt_style.h"

namespace zr::ui::qt {

TrayDriver::TrayDriver(QtBackend& backend, TrayIcon& icon)
    : backend_(backend), model_(icon), menu_(std::make_unique<QMenu>()) {
    QObject::connect(&icon_, &QSystemTrayIcon::activated, &context_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::DoubleClick) {
                             TrayIcon& model = model_;
                             backend_.deliver([&model] { model.doubleClick(); });
                         }
                     });
    // The menu is built from the model each time it opens: captions, the bold default
    // item and enabled states are those of that moment.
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
            icon_.setIcon(model_.iconData().empty() ? backend_.applicationIcon()
                                                    : decodeIcon(model_.iconData()));
            break;
        case Property::Hint:
            icon_.setToolTip(toQString(model_.hint()));
            break;
        case Property::PopupMenu:
            rebuildMenu();
            icon_.setContextMenu(model_.popupMenu() != nullptr ? menu_.get() : nullptr);
            break;
        case Property::Visible:
            if (model_.visible() && icon_.icon().isNull()) {
                icon_.setIcon(backend_.applicationIcon());
            }
            icon_.setVisible(model_.visible());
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
    if (!icon_.isVisible() || !QSystemTrayIcon::isSystemTrayAvailable() ||
        !QSystemTrayIcon::supportsMessages()) {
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
    const int timeout = timeoutMs > 600000u ? 600000 : static_cast<int>(timeoutMs);
    icon_.showMessage(title, text, icon, timeout);
    balloonShown_ = true;
    lastBalloon_ = title + QLatin1String(" | ") + text;
    return true;
}

void TrayDriver::hideBalloon() {
    if (!balloonShown_) {
        return;
    }
    balloonShown_ = false;
    // An empty message withdraws the balloon that is showing and shows nothing new.
    icon_.showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
}

}  // namespace zr::ui::qt
