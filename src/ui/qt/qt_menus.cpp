/*
 * Builds Qt menus from model menu items. fillMenu and fillMenuBar first remove the previous
 * actions, then add each item, recursing into a submenu for an item that has children. Each
 * triggered action calls the given command with its model item, so the caller decides how the
 * click reaches the model.
 */
#include "ui/qt/qt_menus.h"

#include <QAction>

#include "ui/qt/qt_style.h"

namespace zr::ui::qt {

namespace {

void addItem(QWidget& menu, MenuItem& item, const PopupMenu* popup, const MenuCommand& command) {
    // A hidden item is left out together with all its children.
    if (!item.visible()) {
        return;
    }
    if (item.isSeparator()) {
        auto* separator = new QAction(&menu);
        separator->setSeparator(true);
        menu.addAction(separator);
        return;
    }
    const QString caption =
        toQString(popup != nullptr ? popup->displayCaption(item) : item.caption());
    if (!item.items().empty()) {
        auto* sub = new QMenu(caption, &menu);
        sub->setEnabled(item.enabled());
        fillMenu(*sub, item.items(), popup, command);
        menu.addAction(sub->menuAction());
        return;
    }
    auto* action = new QAction(caption, &menu);
    action->setEnabled(item.enabled());
    if (item.isDefault()) {
        QFont bold = action->font();
        bold.setBold(true);
        action->setFont(bold);
    }
    action->setObjectName(toQString(item.name()));
    MenuItem* target = &item;
    // The menu is the connection's context object, so the slot is disconnected when the menu is
    // destroyed.
    QObject::connect(action, &QAction::triggered, &menu, [command, target] { command(*target); });
    menu.addAction(action);
}

void clearActions(QWidget& menu) {
    const QList<QAction*> actions = menu.actions();
    for (QAction* action : actions) {
        menu.removeAction(action);
        // deleteLater frees the object once control returns to the event loop; an action owned by
        // something else, such as a submenu's menuAction, is only removed.
        if (QMenu* sub = action->menu()) {
            sub->deleteLater();
        } else if (action->parent() == &menu) {
            action->deleteLater();
        }
    }
}

}  // namespace

void fillMenu(QMenu& menu, const std::vector<std::unique_ptr<MenuItem>>& items,
              const PopupMenu* popup, const MenuCommand& command) {
    clearActions(menu);
    for (const auto& item : items) {
        addItem(menu, *item, popup, command);
    }
}

void fillMenuBar(QMenuBar& bar, const MainMenu& menu, const MenuCommand& command) {
    clearActions(bar);
    for (const auto& item : menu.items()) {
        addItem(bar, *item, nullptr, command);
    }
}

}  // namespace zr::ui::qt
