#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/menu.h"

class QDBusMessage;

namespace zr::ui::qt {

// The tray icon as a StatusNotifierItem of our own on the session bus, with its menu as a
// D-Bus menu (com.canonical.dbusmenu). Qt's tray settles once per process which protocol
// it speaks, the moment its first icon is made; this item does not depend on that choice,
// so a panel whose watcher (org.kde.StatusNotifierWatcher) comes long after the program
// started, or comes back after a restart, still gets the icon.
//
// While shown, the item owns the bus name org.kde.StatusNotifierItem-PID-N and serves
// /StatusNotifierItem and the menu at /MenuBar; it registers with every watcher that
// appears. Hidden, it gives its name up, and the watcher drops it.
//
// The menu is read from the model each time the panel asks: captions with the accelerator
// in the protocol's "_" form, separators, disabled and hidden items, sub-menus. A D-Bus
// menu has no bold item: the default item looks like the others there.
class StatusNotifierItem {
  public:
    struct Handlers {
        // The panel's click (Activate); the protocol has no double-click.
        std::function<void()> activate;
        // The panel wants the item's own menu shown at the given point (ContextMenu).
        std::function<void(int x, int y)> contextMenu;
        // The menu is about to open on the panel: the model's popup handler runs.
        std::function<void()> menuOpening;
        // A menu item was clicked on the panel.
        std::function<void(MenuItem&)> clicked;
    };

    StatusNotifierItem(QDBusConnection bus, QString id, Handlers handlers);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);
    void setTitle(const QString& title);
    void setMenu(PopupMenu* menu);
    // The model's menu changed: the panel is told to read it again.
    void menuChanged();
    // Shown: takes a bus name and registers with the watcher, if there is one.
    void setVisible(bool visible);
    bool visible() const { return visible_; }
    // The bus name while shown (empty when the bus could not be reached).
    const QString& serviceName() const { return service_; }
    // A watcher appeared on the bus (a panel started or restarted): registers again.
    void registerWithWatcher();
    // Whether the watcher accepted the item (its last answer).
    bool registered() const { return *registered_; }

    // The methods of the item and its menu, as the panel calls them (the tests call them
    // directly when there is no bus).
    void activate();
    void secondaryActivate() {}
    // Runs a menu event ("clicked" runs the item's command); false for an unknown id.
    bool menuEvent(int id, const QString& event);
    // The menu's items as the panel sees them: id, then properties, per item in menu order.
    struct ExportedItem {
        int id;
        int parent;
        QVariantMap properties;
    };
    std::vector<ExportedItem> menuItems();

    // A caption's "&" accelerator in the D-Bus menu's "_" form ("&&" is a literal "&").
    static QString menuLabel(const QString& caption);

  private:
    // The item's and the menu's object on the bus.
    class BusObject;
    friend class BusObject;

    // Answers one call to the item or its menu; false when it is not ours to answer.
    bool answer(const QDBusMessage& call);
    QVariant itemProperty(const QString& name) const;
    QVariantMap itemProperties() const;
    QVariant menuProperty(const QString& name) const;
    QVariantMap menuProperties() const;
    QVariantMap itemPropertiesOf(const MenuItem& item);
    int idOf(const MenuItem& item);
    QVariant layout(int parent, int depth, const QStringList& names);
    bool refreshRevision();
    void emitSignal(const QString& path, const QString& interface, const QString& name,
                    const QVariantList& arguments = {});
    void publish();
    void withdraw();

    QDBusConnection bus_;
    QString id_;
    Handlers handlers_;
    QObject context_;
    std::unique_ptr<BusObject> itemObject_;
    std::unique_ptr<BusObject> menuObject_;
    QString service_;
    bool visible_ = false;
    std::shared_ptr<bool> registered_ = std::make_shared<bool>(false);
    QIcon icon_;
    QString toolTip_;
    QString title_;
    PopupMenu* menu_ = nullptr;
    // Menu item ids stay with their items for the program's life; 0 is the menu itself.
    std::unordered_map<const MenuItem*, int> ids_;
    int nextId_ = 1;
    unsigned revision_ = 1;
    QByteArray layoutSeen_;
};

}  // namespace zr::ui::qt
