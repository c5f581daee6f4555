/*
 * Keeps a Qt top-level window in step with a model form. The constructor sets the flags, menu bar,
 * size and icon, and build creates one ControlView per control when needed. The views are kept in
 * views_, keyed by control, and nested controls get their container's widget as Qt parent. The
 * model's notifications (controlChanged, formChanged, visibilityChanged, controlDestroyed) update
 * the widgets. The close box, keys, context menu, minimize button and menu clicks never act on
 * their own: they hand the work to the model through the backend's deliver or deliverLater, and
 * syncingState_ keeps state changes that mirror the model from being sent back.
 */
#include "ui/qt/qt_form_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>
#include <vector>

#include "ui/controls.h"
#include "ui/menu.h"
#include "ui/qt/qt_backend_impl.h"
#include "ui/qt/qt_controls.h"
#include "ui/qt/qt_menus.h"
#include "ui/qt/qt_style.h"

namespace zr::ui::qt {

void raiseAndActivate(QWidget& window) {
    window.raise();
    window.activateWindow();
}

FormWindow::FormWindow(QtBackend& backend, Form& form)
    : QWidget(nullptr), backend_(backend), form_(&form) {
    setObjectName(toQString(form.name()));
    // Closing this window never ends the application by itself; what a close does is left to the
    // model (see closeEvent).
    setAttribute(Qt::WA_QuitOnClose, false);
    // Controls without a container sit in this client widget, which applySize places below the
    // menu bar.
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    setWindowTitle(toQString(form.caption()));
    applyFlags();
    // applyMenu runs before applySize because applySize reads menuBar_ to find the height of the
    // bar.
    applyMenu();
    applySize();
    applyIcon();
}

FormWindow::~FormWindow() = default;

void FormWindow::detach() {
    // After this the methods that check form_ do nothing; the widgets stay children of this
    // window, and the views are only forgotten.
    form_ = nullptr;
    views_.clear();
}

void FormWindow::build() {
    if (form_ == nullptr) {
        return;
    }
    const std::size_t before = views_.size();
    for (Control* control : form_->controls()) {
        ensureView(*control);
    }
    // The tab order is recomputed only when at least one new view was created.
    if (views_.size() != before) {
        applyTabOrder();
    }
}

ControlView* FormWindow::ensureView(Control& control) {
    if (auto found = views_.find(&control); found != views_.end()) {
        return found->second;
    }
    QWidget* parent = client_;
    // Containers are created first, recursively, so every widget gets its container's widget as
    // parent; a control with no container goes into client_.
    if (Control* container = control.parent()) {
        parent = &ensureView(*container)->widget();
    }
    ControlView* view = createControlView(backend_, control, parent);
    views_.emplace(&control, view);
    return view;
}

ControlView* FormWindow::view(const Control& control) const {
    auto found = views_.find(&control);
    return found != views_.end() ? found->second : nullptr;
}

void FormWindow::controlChanged(Control& control, Property property, int index) {
    ControlView* shown = view(control);
    if (shown == nullptr) {
        return;  // created with everything when the window is next built
    }
    // A geometry change can mean the control moved to another container. Its widget is re-parented
    // and its visibility is set again from the model, because setParent hides a widget.
    if (property == Property::Geometry && control.parent() != nullptr &&
        shown->widget().parentWidget() != &view(*control.parent())->widget()) {
        shown->widget().setParent(&ensureView(*control.parent())->widget());
        shown->widget().setVisible(control.visible());
    }
    shown->sync(property, index);
    if (property == Property::Font) {
        // Controls that use their parent's font follow it.
        for (auto& [child, childView] : views_) {
            if (child->parent() == &control && child->parentFont()) {
                childView->sync(Property::Font, -1);
            }
        }
    }
    // A changed tab index can reorder the whole chain, so the chain is rebuilt from scratch.
    if (property == Property::TabOrder) {
        applyTabOrder();
    }
}

void FormWindow::controlDestroyed(Control& control) {
    ControlView* gone = view(control);
    if (gone == nullptr) {
        return;
    }
    // Qt deletes child widgets with their parent, so the views of nested controls leave the map
    // before the delete and no entry points at a deleted widget.
    QWidget* widget = &gone->widget();
    // Widgets inside it go with it.
    for (auto it = views_.begin(); it != views_.end();) {
        if (widget->isAncestorOf(&it->second->widget()) || it->second == gone) {
            it = views_.erase(it);
        } else {
            ++it;
        }
    }
    delete widget;
}

void FormWindow::formChanged(Property property) {
    if (form_ == nullptr) {
        return;
    }
    switch (property) {
        case Property::Caption:
            setWindowTitle(toQString(form_->caption()));
            break;
        case Property::Geometry:
            applySize();
            break;
        case Property::Style:
            // A new border style can switch between a fixed and a resizable size, so the size is
            // applied again after the flags.
            applyFlags();
            applySize();
            break;
        case Property::Font:
            for (auto& [control, shown] : views_) {
                // Only controls that follow their parent's font are synced again.
                if (control->parentFont()) {
                    shown->sync(Property::Font, -1);
                }
            }
            break;
        case Property::WindowState:
            applyWindowState();
            break;
        case Property::Menu:
            // Adding or removing a menu changes the height of the bar above the client, so the
            // size is applied again.
            applyMenu();
            applySize();
            break;
        case Property::Picture:
            applyIcon();
            break;
        default:
            break;
    }
}

void FormWindow::visibilityChanged() {
    if (form_ == nullptr) {
        hide();
        return;
    }
    if (!form_->visible()) {
        hide();
        return;
    }
    // Widgets are created when the form is first shown, and on later shows only for controls added
    // since then.
    build();
    applySize();
    // Centring happens only on the first show, so a window the user has moved keeps its place when
    // hidden and shown again.
    if (!placed_) {
        centre();
        placed_ = true;
    }
    // The WindowStateChange events raised by these show calls are marked as mirroring the model,
    // so changeEvent does not report them back.
    syncingState_ = true;
    if (form_->windowState() == WindowState::Minimized) {
        showMinimized();
    } else {
        showNormal();
    }
    syncingState_ = false;
    raiseAndActivate(*this);
    // The focus is kept when the window is shown again; only a window with no focus widget gets
    // its first Tab-stop control.
    if (focusWidget() == nullptr) {
        focusFirst();
    }
}

void FormWindow::bringToFront() {
    if (!isVisible()) {
        return;
    }
    // A minimized window is restored before it is raised, with its state events suppressed.
    if (isMinimized()) {
        syncingState_ = true;
        showNormal();
        syncingState_ = false;
    }
    raiseAndActivate(*this);
}

void FormWindow::applyFlags() {
    const BorderStyle border = form_->borderStyle();
    const BorderIcons& icons = form_->borderIcons();
    // Example: a Sizeable border with system menu, minimize and maximize gets the title, system
    // menu, close, minimize and maximize hints. A Dialog border never gets minimize or maximize,
    // and a None border is frameless with no buttons at all.
    Qt::WindowFlags flags = border == BorderStyle::Dialog ? Qt::Dialog : Qt::Window;
    if (border == BorderStyle::None) {
        flags |= Qt::FramelessWindowHint;
    } else {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        // The title-bar buttons come with the system menu, and a dialog frame has no
        // minimize or maximize button.
        if (icons.systemMenu) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (border != BorderStyle::Dialog && icons.minimize) {
                flags |= Qt::WindowMinimizeButtonHint;
            }
            if (border == BorderStyle::Sizeable && icons.maximize) {
                flags |= Qt::WindowMaximizeButtonHint;
            }
        }
    }
    // setWindowFlags hides a visible widget, so the flags are set only when they differ, and the
    // window is shown again afterwards.
    if (flags != windowFlags()) {
        const bool wasVisible = isVisible();
        setWindowFlags(flags);  // hides the window
        if (wasVisible) {
            show();
        }
    }
}

void FormWindow::applySize() {
    if (form_ == nullptr) {
        return;
    }
    const int width = form_->clientWidth();
    const int height = form_->clientHeight();
    int menuHeight = 0;
    if (menuBar_ != nullptr) {
        // The menu bar's height can depend on its width; when heightForWidth gives no answer, the
        // size hint is used. Example: a 400×300 client with a 24-pixel bar gives a 400×324 window
        // with the client at y=24.
        menuHeight = menuBar_->heightForWidth(width);
        if (menuHeight <= 0) {
            menuHeight = menuBar_->sizeHint().height();
        }
        menuBar_->setGeometry(0, 0, width, menuHeight);
    }
    client_->setGeometry(0, menuHeight, width, height);
    // Only a Sizeable border lets the user resize, and the limits left by an earlier setFixedSize
    // are cleared first; every other style gets a fixed size.
    if (form_->borderStyle() == BorderStyle::Sizeable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        resize(width, height + menuHeight);
    } else {
        setFixedSize(width, height + menuHeight);
    }
}

void FormWindow::applyMenu() {
    MainMenu* menu = form_->menu();
    if (menu == nullptr) {
        delete menuBar_;
        menuBar_ = nullptr;
        return;
    }
    // The bar is created once and refilled on each menu change; setNativeMenuBar(false) keeps it
    // as a widget inside the window, where applySize places it.
    if (menuBar_ == nullptr) {
        menuBar_ = new QMenuBar(this);
        menuBar_->setObjectName(QStringLiteral("menuBar"));
        menuBar_->setNativeMenuBar(false);
        menuBar_->show();
    }
    const Form* owner = form_;
    QtBackend* backend = &backend_;
    // A click on a menu item is not handled inside Qt's signal; it is queued through deliverLater
    // for this form.
    fillMenuBar(*menuBar_, *menu, [backend, owner](MenuItem& item) {
        backend->deliverLater(owner, [&item] { item.click(); });
    });
}

void FormWindow::applyIcon() {
    // The form's own icon wins; without one the application icon is used, and with neither the
    // window icon is left unchanged.
    if (!form_->iconData().empty()) {
        setWindowIcon(decodeIcon(form_->iconData()));
    } else if (!backend_.applicationIcon().isNull()) {
        setWindowIcon(backend_.applicationIcon());
    }
}

void FormWindow::applyWindowState() {
    // A hidden window is left alone; visibilityChanged applies the state when the window is next
    // shown.
    if (form_ == nullptr || !isVisible()) {
        return;
    }
    syncingState_ = true;
    if (form_->windowState() == WindowState::Minimized) {
        if (!isMinimized()) showMinimized();
    } else if (isMinimized()) {
        showNormal();
    }
    syncingState_ = false;
}

std::vector<QWidget*> FormWindow::tabChain() const {
    std::vector<QWidget*> chain;
    if (form_ == nullptr) {
        return chain;
    }
    // Within each container its controls in tab order (unnumbered ones after, in the
    // order of creation), a container's own controls right after it.
    const std::vector<Control*> all = form_->controls();
    auto visit = [&](auto&& self, const Control* container) -> void {
        std::vector<Control*> children;
        for (Control* control : all) {
            if (control->parent() == container) children.push_back(control);
        }
        std::stable_sort(children.begin(), children.end(), [](Control* a, Control* b) {
            // A negative tab order sorts as INT32_MAX, so unnumbered controls go last, and
            // stable_sort keeps them in the order of creation. Example: orders 2, -1, 0 are
            // visited as 0, 2, -1.
            const int left = a->tabOrder() < 0 ? INT32_MAX : a->tabOrder();
            const int right = b->tabOrder() < 0 ? INT32_MAX : b->tabOrder();
            return left < right;
        });
        for (Control* control : children) {
            if (ControlView* shown = view(*control)) {
                // A control without a Tab stop is left out of the chain, but its children are
                // still visited.
                if (control->tabStop()) chain.push_back(&shown->widget());
            }
            self(self, control);
        }
    };
    visit(visit, nullptr);
    return chain;
}

void FormWindow::applyTabOrder() {
    const std::vector<QWidget*> chain = tabChain();
    // Each widget is linked to the next one; a chain of fewer than two widgets changes nothing.
    for (std::size_t i = 1; i < chain.size(); ++i) {
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

void FormWindow::centre() {
    // A form placed as designed keeps its position; otherwise the window, at its current size, is
    // centred in the available area of the primary screen.
    if (form_->position() == FormPosition::Designed) {
        return;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    QRect area(QPoint(0, 0), size());
    area.moveCenter(screen->availableGeometry().center());
    move(area.topLeft());
}

void FormWindow::focusFirst() {
    for (QWidget* candidate : tabChain()) {
        if (candidate->isVisibleTo(this) && candidate->isEnabled()) {
            candidate->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void FormWindow::clickButton(bool isDefault) {
    if (blocked()) {
        return;
    }
    Button* target = nullptr;
    // Enter first looks for a focused button, while Escape goes straight to the search; the search
    // takes the first usable button, in control order, that is marked default or cancel. A blocked
    // window does nothing.
    if (isDefault) {
        // Enter clicks the focused button, otherwise the default button.
        for (auto& [control, shown] : views_) {
            if (control->kind() == ControlKind::Button && shown->widget().hasFocus()) {
                target = static_cast<Button*>(const_cast<Control*>(control));
            }
        }
    }
    if (target == nullptr) {
        for (Control* control : form_->controls()) {
            if (control->kind() != ControlKind::Button || !control->usable()) continue;
            auto* button = static_cast<Button*>(control);
            if (isDefault ? button->isDefault() : button->isCancel()) {
                target = button;
                break;
            }
        }
    }
    if (target != nullptr && target->usable()) {
        // The click runs through the backend rather than inside the key event.
        backend_.deliver([target] { target->click(); });
    }
}

void FormWindow::closeEvent(QCloseEvent* event) {
    // The model decides: the main form may end the program, another form hides, a modal
    // one ends its loop. The window hides when the model says so.
    event->ignore();
    if (!blocked()) {
        Form* form = form_;
        backend_.deliver([form] { form->close(); });
    }
}

void FormWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // State changes made to mirror the model are skipped through syncingState_, so they do not
    // loop back to the model.
    if (event->type() != QEvent::WindowStateChange || syncingState_ || form_ == nullptr) {
        return;
    }
    Form* form = form_;
    if (isMinimized() && form->windowState() != WindowState::Minimized) {
        // Minimizing is queued for the model to decide; restoring is written to the model at once.
        backend_.deliverLater(form, [form] { form->minimize(); });
    } else if (!isMinimized() && form->windowState() == WindowState::Minimized) {
        form->setWindowState(WindowState::Normal);
    }
}

void FormWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        // Return and Enter go to the default button and Escape to the cancel button; the key is
        // used up even when no button is found.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            clickButton(true);
            return;
        case Qt::Key_Escape:
            clickButton(false);
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

void FormWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The form's popup menu takes the right click when it has one; otherwise Qt's default handling
    // runs.
    if (form_ != nullptr && !blocked() && form_->popupMenu() != nullptr) {
        PopupMenu* menu = form_->popupMenu();
        backend_.deliver([menu] { menu->popup(); });
        return;
    }
    QWidget::contextMenuEvent(event);
}

}  // namespace zr::ui::qt
