#include "ui/qt/qt_backend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include <thread>

#include "ui/application.h"
#include "ui/control.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_form_window.h"
#include "ui/qt/qt_menus.h"
#include "ui/qt/qt_style.h"
#include "ui/qt/qt_timers.h"
#include "ui/qt/qt_tray.h"

namespace zr::ui::qt {

namespace {

QtBackend* theBackend = nullptr;

bool isUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
    }
}

}  // namespace

QtBackend::QtBackend(int& argc, char** argv) : start_(std::chrono::steady_clock::now()) {
    if (QCoreApplication::instance() == nullptr) {
        prepareRuntimeDir();
        beginQtStartup();
        application_ = std::make_unique<QApplication>(argc, argv);
        endQtStartup();
    }
    registerDesignFonts();
    // The program lives in the tray: hiding or closing its last window never ends it.
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);
    dispatcher_ = QAbstractEventDispatcher::instance();
    guiThread_ = std::this_thread::get_id();
    theBackend = this;
}

QtBackend::~QtBackend() {
    {
        std::lock_guard lock(callsMutex_);
        closed_ = true;
    }
    callsDone_.notify_all();
    if (qApp != nullptr) {
        qApp->removeEventFilter(this);
    }
    trays_.clear();
    timers_.clear();
    forms_.clear();
    delete openPopup_.data();
    for (const QPointer<QWidget>& window : retired_) {
        delete window.data();
    }
    retired_.clear();
    theBackend = nullptr;
    application_.reset();
}

QtBackend* QtBackend::current() {
    return theBackend;
}

// --- event loop -----------------------------------------------------------------------

void QtBackend::rethrowPending() {
    if (pending_) {
        std::exception_ptr error = pending_;
        pending_ = nullptr;
        std::rethrow_exception(error);
    }
}

void QtBackend::processMessages() {
    runPendingCalls();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    runPendingCalls();
    rethrowPending();
}

void QtBackend::waitForEvents(std::string_view /*loopOwner*/) {
    // A call handed over by a worker counts as an event: no wait then.
    if (!runPendingCalls()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        runPendingCalls();
    }
    // Our loops are not Qt's exec(): objects Qt deletes later (menus, balloons) are
    // deleted here, once their events are over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    rethrowPending();
}

void QtBackend::wakeUp() {
    // Thread-safe: the dispatcher of the GUI thread, found when the backend was made.
    if (dispatcher_ != nullptr) {
        dispatcher_->wakeUp();
    }
}

std::uint64_t QtBackend::nowMs() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
}

void QtBackend::invokeAndWait(std::function<void()> fn) {
    if (std::this_thread::get_id() == guiThread_) {
        fn();
        return;
    }
    auto call = std::make_shared<PendingCall>();
    call->fn = std::move(fn);
    std::unique_lock lock(callsMutex_);
    if (closed_) {
        return;  // the program is ending: nobody is left to run it
    }
    calls_.push_back(call);
    // Every loop of the GUI thread runs the calls when it wakes (see waitForEvents); the
    // hand-over itself passes no Qt object between the threads.
    wakeUp();
    callsDone_.wait(lock, [&] { return call->done || closed_; });
}

bool QtBackend::runPendingCalls() {
    bool ran = false;
    for (;;) {
        std::shared_ptr<PendingCall> call;
        {
            std::lock_guard lock(callsMutex_);
            if (calls_.empty()) return ran;
            call = calls_.front();
            calls_.pop_front();
        }
        ran = true;
        deliver(call->fn);
        {
            std::lock_guard lock(callsMutex_);
            call->done = true;
        }
        callsDone_.notify_all();
    }
}

void QtBackend::deliver(const std::function<void()>& handler) {
    try {
        if (Application::exists()) {
            Application::instance().dispatch(handler);
        } else if (handler) {
            handler();
        }
    } catch (...) {
        // Not for the error box (a test harness signal): it must not unwind through Qt.
        if (!pending_) pending_ = std::current_exception();
        wakeUp();
    }
}

void QtBackend::deliverLater(const Form* form, std::function<void()> handler) {
    const std::uint64_t serial = formSerial(form);
    QMetaObject::invokeMethod(
        this,
        [this, form, serial, handler = std::move(handler)] {
            if (form != nullptr && !formAlive(form, serial)) return;
            deliver(handler);
        },
        Qt::QueuedConnection);
}

std::uint64_t QtBackend::formSerial(const Form* form) const {
    auto found = forms_.find(form);
    return found != forms_.end() ? found->second.serial : 0;
}

bool QtBackend::formAlive(const Form* form, std::uint64_t serial) const {
    auto found = forms_.find(form);
    return found != forms_.end() && found->second.serial == serial;
}

bool QtBackend::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Quit && watched == qApp) {
        // The session manager ends the session (our loops are not Qt's exec()).
        if (sessionRouted_) {
            sessionEnds();
        }
        return true;
    }
    if (!isUserInput(event->type()) || !watched->isWidgetType()) {
        return false;
    }
    // A window the model has disabled (a modal loop runs elsewhere) takes no input, yet
    // keeps its normal look, as on the design's desktop.
    auto* window = dynamic_cast<FormWindow*>(static_cast<QWidget*>(watched)->window());
    if (window == nullptr || !window->blocked()) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        raiseModalWindow();
    }
    return true;
}

void QtBackend::raiseModalWindow() {
    if (modalDialog_) {
        raiseAndActivate(*modalDialog_);
        return;
    }
    for (auto& [form, entry] : forms_) {
        if (form->isModal() && form->visible() && entry.window) {
            entry.window->bringToFront();
        }
    }
}

// --- forms ------------------------------------------------------------------------------

FormWindow& QtBackend::window(Form& form) {
    FormEntry& entry = forms_[&form];
    if (entry.serial == 0) {
        entry.serial = nextSerial_++;
    }
    if (!entry.window) {
        entry.window = std::make_unique<FormWindow>(*this, form);
    }
    entry.window->build();
    return *entry.window;
}

FormWindow* QtBackend::existingWindow(const Form& form) const {
    auto found = forms_.find(&form);
    return found != forms_.end() ? found->second.window.get() : nullptr;
}

QWidget* QtBackend::widget(Control& control) {
    ControlView* shown = window(control.owner()).view(control);
    return shown != nullptr ? &shown->widget() : nullptr;
}

void QtBackend::scheduleBuild(const Form& form) {
    deliverLater(&form, [this, &form] {
        if (FormWindow* shown = existingWindow(form)) shown->build();
    });
}

void QtBackend::formCreated(Form& form) {
    forms_[&form].serial = nextSerial_++;
}

void QtBackend::formDestroyed(Form& form) {
    auto found = forms_.find(&form);
    if (found == forms_.end()) {
        return;
    }
    if (found->second.window) {
        // Deleted later: Qt may still be inside one of its event handlers.
        FormWindow* gone = found->second.window.release();
        gone->detach();
        gone->hide();
        gone->deleteLater();
        retired_.emplace_back(gone);
    }
    forms_.erase(found);
    std::erase_if(retired_, [](const QPointer<QWidget>& w) { return w.isNull(); });
}

void QtBackend::formVisibilityChanged(Form& form) {
    if (form.visible()) {
        window(form).visibilityChanged();
    } else if (FormWindow* shown = existingWindow(form)) {
        shown->visibilityChanged();
    }
}

void QtBackend::formBroughtToFront(Form& form) {
    if (FormWindow* shown = existingWindow(form)) {
        shown->bringToFront();
    }
}

void QtBackend::controlChanged(Control& control, Property property, int index) {
    FormWindow* shown = existingWindow(control.owner());
    if (shown == nullptr) {
        return;  // the widgets are made from the model when the window is first needed
    }
    if (shown->view(control) == nullptr) {
        // A control added after the window was built: made once its constructor is done.
        scheduleBuild(control.owner());
        return;
    }
    shown->controlChanged(control, property, index);
}

void QtBackend::controlDestroyed(Control& control) {
    if (FormWindow* shown = existingWindow(control.owner())) {
        shown->controlDestroyed(control);
    }
}

void QtBackend::formChanged(Form& form, Property property) {
    if (FormWindow* shown = existingWindow(form)) {
        shown->formChanged(property);
    }
    if (property == Property::Menu) {
        // A menu item changed: a tray menu exported to the panel is read again there.
        for (auto& [icon, driver] : trays_) {
            driver->menuChanged();
        }
    }
}

// --- timers -------------------------------------------------------------------------------

void QtBackend::timerChanged(Timer& timer) {
    auto& driver = timers_[&timer];
    if (!driver) {
        driver = std::make_unique<TimerDriver>(*this, timer);
    }
    driver->rearm();
}

void QtBackend::timerDestroyed(Timer& timer) {
    timers_.erase(&timer);
}

TimerDriver* QtBackend::timer(const Timer& timer) const {
    auto found = timers_.find(&timer);
    return found != timers_.end() ? found->second.get() : nullptr;
}

// --- menus ---------------------------------------------------------------------------------

void QtBackend::popupMenuOpened(PopupMenu& menu) {
    for (auto& [icon, driver] : trays_) {
        if (driver->menuOpening() && icon->popupMenu() == &menu) {
            return;  // the tray shows its own menu
        }
    }
    showPopupMenu(menu);
}

void QtBackend::showPopupMenu(PopupMenu& menu) {
    delete openPopup_.data();
    FormWindow* owner = existingWindow(menu.owner());
    auto* popup = new QMenu(owner);
    popup->setObjectName(toQString(menu.name()));
    const Form* form = &menu.owner();
    fillMenu(*popup, menu.items(), &menu,
             [this, form](MenuItem& item) { deliverLater(form, [&item] { item.click(); }); });
    QObject::connect(popup, &QMenu::aboutToHide, popup, &QObject::deleteLater);
    openPopup_ = popup;
    popup->popup(QCursor::pos());
}

// --- tray ------------------------------------------------------------------------------------

bool QtBackend::trayAvailable() const {
    // Asking Qt settles its choice of tray protocol for good: the icon's driver answers
    // without asking while it waits for a notification area (see TrayDriver).
    if (!trays_.empty()) {
        return trays_.begin()->second->available();
    }
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtBackend::trayCreated(TrayIcon& icon) {
    trays_[&icon] = std::make_unique<TrayDriver>(*this, icon);
}

void QtBackend::trayDestroyed(TrayIcon& icon) {
    trays_.erase(&icon);
}

void QtBackend::trayChanged(TrayIcon& icon, Property property) {
    if (TrayDriver* driver = tray(icon)) {
        driver->sync(property);
    }
}

bool QtBackend::trayShowBalloon(TrayIcon& icon, const std::string& title, const std::string& text,
                                BalloonIcon kind, unsigned timeoutMs) {
    TrayDriver* driver = tray(icon);
    return driver != nullptr &&
           driver->showBalloon(toQString(title), toQString(text), kind, timeoutMs);
}

void QtBackend::trayHideBalloon(TrayIcon& icon) {
    if (TrayDriver* driver = tray(icon)) {
        driver->hideBalloon();
    }
}

TrayDriver* QtBackend::tray(const TrayIcon& icon) const {
    auto found = trays_.find(&icon);
    return found != trays_.end() ? found->second.get() : nullptr;
}

void QtBackend::setApplicationIcon(const QIcon& icon) {
    applicationIcon_ = icon;
    QApplication::setWindowIcon(icon);
    for (auto& [model, driver] : trays_) {
        if (model->iconData().empty()) driver->sync(Property::Picture);
    }
}

// --- the public face -----------------------------------------------------------------------

std::unique_ptr<Backend> createQtBackend(int& argc, char** argv) {
    return std::make_unique<QtBackend>(argc, argv);
}

void setApplicationIcon(Backend& backend, const std::string& bytes) {
    if (auto* qtBackend = dynamic_cast<QtBackend*>(&backend)) {
        qtBackend->setApplicationIcon(decodeIcon(bytes));
    }
}

void routeSessionEnd(Backend& backend) {
    if (auto* qtBackend = dynamic_cast<QtBackend*>(&backend)) {
        qtBackend->routeSessionEnd();
    }
}

}  // namespace zr::ui::qt
