/*
 * Publishes a tray icon and its menu on the session bus as two hand-answered virtual objects: a
 * StatusNotifierItem and a dbusmenu. The sni structures and their operators give the protocol's
 * D-Bus shapes; registerTypes must run before any of them is marshalled, which the constructor
 * ensures. Incoming calls reach BusObject::handleMessage, are queued to context_, and are
 * dispatched by answer, which reads the item's state and the menu model behind menu_. Menu items
 * get numeric ids by address, and refreshRevision fingerprints the exported menu so LayoutUpdated
 * is emitted only when something exported changed.
 */
#include "ui/qt/qt_status_notifier.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QImage>
#include <QPixmap>
#include <QtEndian>

#include <unistd.h>

#include <atomic>
#include <set>

#include "ui/qt/qt_style.h"

// The D-Bus shapes of the protocol's structures.
namespace zr::ui::qt::sni {

// (iiay): one picture of the icon, ARGB32 in network byte order.
struct Pixmap {
    int width = 0;
    int height = 0;
    // Holds width × height × 4 bytes, filled by pixmapsOf.
    QByteArray bytes;
};
using Pixmaps = QList<Pixmap>;

// (sa(iiay)ss): icon name, pictures, title, text.
struct ToolTip {
    QString iconName;
    Pixmaps pixmaps;
    QString title;
    QString text;
};

// (ia{sv}av): a menu item, its properties and its children (each a variant of the same).
struct Layout {
    int id = 0;
    QVariantMap properties;
    std::vector<Layout> children;
};

// (ia{sv}): an item's properties.
struct ItemProperties {
    int id = 0;
    QVariantMap properties;
};
using ItemPropertiesList = QList<ItemProperties>;

// (isvu): one event of a group.
struct Event {
    int id = 0;
    QString name;
    QDBusVariant data;
    unsigned timestamp = 0;
};
using Events = QList<Event>;

// Field order matches the (iiay) signature; reordering these lines changes the wire type.
QDBusArgument& operator<<(QDBusArgument& out, const Pixmap& pixmap) {
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.bytes;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Pixmap& pixmap) {
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.bytes;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ToolTip& tip) {
    out.beginStructure();
    out << tip.iconName << tip.pixmaps << tip.title << tip.text;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, ToolTip& tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    in.endStructure();
    return in;
}

// Declared ahead of the metatype declarations below, because the definitions use
// QVariant::fromValue<Layout> and qdbus_cast<Layout>, which need them.
QDBusArgument& operator<<(QDBusArgument& out, const Layout& layout);
const QDBusArgument& operator>>(const QDBusArgument& in, Layout& layout);

}  // namespace zr::ui::qt::sni

Q_DECLARE_METATYPE(zr::ui::qt::sni::Pixmap)
Q_DECLARE_METATYPE(zr::ui::qt::sni::ToolTip)
Q_DECLARE_METATYPE(zr::ui::qt::sni::Layout)
Q_DECLARE_METATYPE(zr::ui::qt::sni::ItemProperties)
Q_DECLARE_METATYPE(zr::ui::qt::sni::Event)

namespace zr::ui::qt::sni {

QDBusArgument& operator<<(QDBusArgument& out, const Layout& layout) {
    out.beginStructure();
    out << layout.id << layout.properties;
    // Children go out as an array of variants (av). Each variant wraps a whole Layout, which is
    // marshalled again through this same operator.
    out.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const Layout& child : layout.children) {
        out << QDBusVariant(QVariant::fromValue(child));
    }
    out.endArray();
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Layout& layout) {
    in.beginStructure();
    in >> layout.id >> layout.properties;
    in.beginArray();
    // Cleared first, so reading into a reused Layout does not keep its old children.
    layout.children.clear();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        layout.children.push_back(qdbus_cast<Layout>(child.variant()));
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const ItemProperties& item) {
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, ItemProperties& item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const Event& event) {
    out.beginStructure();
    out << event.id << event.name << event.data << event.timestamp;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, Event& event) {
    in.beginStructure();
    in >> event.id >> event.name >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

// Registers every sni type and list once per process, through the function-local static.
// QList<int> covers the ai arguments of GetGroupProperties, EventGroup and AboutToShowGroup.
void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Pixmap>();
        qDBusRegisterMetaType<Pixmaps>();
        qDBusRegisterMetaType<ToolTip>();
        qDBusRegisterMetaType<Layout>();
        qDBusRegisterMetaType<ItemProperties>();
        qDBusRegisterMetaType<ItemPropertiesList>();
        qDBusRegisterMetaType<Event>();
        qDBusRegisterMetaType<Events>();
        qDBusRegisterMetaType<QList<int>>();
        return true;
    }();
    (void)registered;
}

}  // namespace zr::ui::qt::sni

namespace zr::ui::qt {

namespace {

const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectable = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Introspection XML for the item interface. introspection() wraps it together with the Properties
// and Introspectable interfaces.
const char* const kItemXml = R"xml(  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <method name="ProvideXdgActivationToken"><arg name="token" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
)xml";

const char* const kMenuXml = R"xml(  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
)xml";

const char* const kPropertiesXml = R"xml(  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg name="interface_name" type="s" direction="in"/><arg name="property_name" type="s" direction="in"/><arg name="value" type="v" direction="out"/></method>
    <method name="GetAll"><arg name="interface_name" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="out"/></method>
    <method name="Set"><arg name="interface_name" type="s" direction="in"/><arg name="property_name" type="s" direction="in"/><arg name="value" type="v" direction="in"/></method>
    <signal name="PropertiesChanged"><arg name="interface_name" type="s"/><arg name="changed_properties" type="a{sv}"/><arg name="invalidated_properties" type="as"/></signal>
  </interface>
  <interface name="org.freedesktop.DBus.Introspectable">
    <method name="Introspect"><arg name="xml_data" type="s" direction="out"/></method>
  </interface>
)xml";

QString introspection(const char* interfaceXml) {
    return QStringLiteral(
               "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n") +
           QLatin1String(interfaceXml) + QLatin1String(kPropertiesXml) + QLatin1String("</node>\n");
}

// An argument of a call as T, whether Qt left it marshalled (arrays, structures) or not.
template <class T>
T argument(const QDBusMessage& call, int index) {
    // Arrays and structures arrive as a QDBusArgument still to be demarshalled, while basic types
    // arrive as plain values. A missing index gives an invalid QVariant and therefore a
    // default-constructed T.
    const QVariant value = call.arguments().value(index);
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        return qdbus_cast<T>(value.value<QDBusArgument>());
    }
    return value.value<T>();
}

// Each picture is the icon rendered at one size with device pixel ratio 1 and converted to ARGB32.
// It is then written pixel by pixel in big-endian order, so each pixel's bytes run alpha, red,
// green, blue. A null icon gives an empty list.
sni::Pixmaps pixmapsOf(const QIcon& icon) {
    sni::Pixmaps pixmaps;
    if (icon.isNull()) {
        return pixmaps;
    }
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) {
        // An icon that reports no sizes is rendered at these four sizes instead.
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
    }
    std::set<std::pair<int, int>> seen;
    for (const QSize& size : sizes) {
        const QImage image =
            icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
        // Duplicates are judged by the image actually produced, since the rendered pixmap can be
        // smaller than asked. Asking for 48 and 32 from an icon that only has 32 yields one 32×32
        // picture.
        if (image.isNull() || !seen.insert({image.width(), image.height()}).second) {
            continue;
        }
        sni::Pixmap pixmap;
        pixmap.width = image.width();
        pixmap.height = image.height();
        // qsizetype keeps the product out of int range. At 4 bytes per pixel, a 22×22 picture
        // takes 1936 bytes.
        pixmap.bytes.resize(qsizetype(image.width()) * image.height() * 4);
        uchar* out = reinterpret_cast<uchar*>(pixmap.bytes.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                qToBigEndian<quint32>(line[x], out);
                out += 4;
            }
        }
        pixmaps.append(pixmap);
    }
    return pixmaps;
}

// An empty name list keeps every property. Otherwise only the listed names found in the map are
// kept, and unknown names are dropped without error.
QVariantMap only(const QVariantMap& properties, const QStringList& names) {
    if (names.isEmpty()) {
        return properties;
    }
    QVariantMap kept;
    for (const QString& name : names) {
        if (properties.contains(name)) {
            kept.insert(name, properties.value(name));
        }
    }
    return kept;
}

// Counts the items made in this process, so each publish gets a distinct bus name, even after a
// withdraw and a new publish.
std::atomic<int> itemsMade{0};

}  // namespace

// The two objects on the bus. Their calls are answered on the GUI thread, whichever
// thread Qt hands them over on.
class StatusNotifierItem::BusObject : public QDBusVirtualObject {
  public:
    // xml_ is only referenced, so it must point at one of the static strings above.
    BusObject(StatusNotifierItem& item, const char* xml) : item_(item), xml_(xml) {}
    QString introspect(const QString&) const override { return QLatin1String(xml_); }
    // Always returns true, so the connection treats the call as handled. The work is queued to
    // context_ and answered there; a call that answer does not recognise gets an UnknownMethod
    // error. The message is captured by value because the queued call outlives this one.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override {
        // The raw item pointer stays valid for the queued call: it is posted to context_, a member
        // of the item, so deleting the item discards it.
        StatusNotifierItem* item = &item_;
        QMetaObject::invokeMethod(
            &item_.context_,
            [item, message] {
                if (!item->answer(message)) {
                    item->bus_.send(message.createErrorReply(
                        QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                        QStringLiteral("No method %1.%2 here")
                            .arg(message.interface(), message.member())));
                }
            },
            Qt::QueuedConnection);
        return true;
    }

  private:
    StatusNotifierItem& item_;
    const char* xml_;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString id, Handlers handlers)
    : bus_(std::move(bus)), id_(std::move(id)), handlers_(std::move(handlers)) {
    // Types are registered before the objects exist, since property replies marshal the sni
    // structures.
    sni::registerTypes();
    itemObject_ = std::make_unique<BusObject>(*this, kItemXml);
    menuObject_ = std::make_unique<BusObject>(*this, kMenuXml);
}

StatusNotifierItem::~StatusNotifierItem() {
    // Gives up the bus name and unregisters both objects, so the bus stops routing calls to this
    // item.
    withdraw();
}

// Turns a caption's & accelerator into dbusmenu's _ form. "&File" gives "_File", and "Save &&
// Quit" gives "Save & Quit". "a_b" gives "a__b", so a literal underscore is not taken as a
// mnemonic. A trailing lone & is dropped.
QString StatusNotifierItem::menuLabel(const QString& caption) {
    QString label;
    label.reserve(caption.size() + 2);
    for (qsizetype i = 0; i < caption.size(); ++i) {
        const QChar c = caption[i];
        if (c == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                label += QLatin1Char('&');
                ++i;
            } else if (i + 1 < caption.size()) {
                label += QLatin1Char('_');
            }
        } else if (c == QLatin1Char('_')) {
            label += QLatin1String("__");
        } else {
            label += c;
        }
    }
    return label;
}

// --- showing and registering ---------------------------------------------------------------

void StatusNotifierItem::setVisible(bool visible) {
    // A repeated call with the same value does nothing, so publish never runs twice in a row.
    if (visible == visible_) {
        return;
    }
    visible_ = visible;
    if (visible) {
        publish();
    } else {
        withdraw();
    }
}

void StatusNotifierItem::publish() {
    if (!bus_.isConnected()) {
        return;
    }
    // The objects are registered before the name is claimed, so they already exist when the name
    // appears on the bus.
    bus_.registerVirtualObject(kItemPath, itemObject_.get(), QDBusConnection::SingleNode);
    bus_.registerVirtualObject(kMenuPath, menuObject_.get(), QDBusConnection::SingleNode);
    // fetch_add returns the old count, hence the + 1. Example: the third item made by process 4242
    // ends its name in -4242-3.
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                             .arg(::getpid())
                             .arg(itemsMade.fetch_add(1) + 1);
    // If the name cannot be taken, the objects stay registered but service_ stays empty.
    // emitSignal and registerWithWatcher then do nothing.
    if (!bus_.registerService(name)) {
        return;
    }
    service_ = name;
    registerWithWatcher();
}

void StatusNotifierItem::withdraw() {
    registered_ = std::make_shared<bool>(false);  // an answer still on its way is for the old one
    if (!bus_.isConnected()) {
        return;
    }
    // An empty service_ means publish never got its name, so there is none to give up.
    if (!service_.isEmpty()) {
        bus_.unregisterService(service_);
        service_.clear();
    }
    bus_.unregisterObject(kItemPath);
    bus_.unregisterObject(kMenuPath);
}

// Asks the watcher asynchronously. The reply only sets the flag held in registered_; nothing waits
// for it.
void StatusNotifierItem::registerWithWatcher() {
    if (service_.isEmpty()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kWatcherService, QStringLiteral("/StatusNotifierWatcher"), kWatcherService,
        QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), &context_);
    // Not registered until this watcher answers; an earlier answer still on its way is
    // for an earlier watcher.
    registered_ = std::make_shared<bool>(false);
    std::shared_ptr<bool> registered = registered_;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [registered](QDBusPendingCallWatcher* answer) {
                         answer->deleteLater();
                         *registered = !answer->isError();
                     });
}

// Signals are sent only while a bus name is held. Before publish or after withdraw, changes are
// stored silently and show up on the next property query.
void StatusNotifierItem::emitSignal(const QString& path, const QString& interface,
                                    const QString& name, const QVariantList& arguments) {
    if (service_.isEmpty()) {
        return;
    }
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(arguments);
    bus_.send(signal);
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    icon_ = icon;
    // NewIcon is sent on every call, whereas the title and tool tip setters compare with the old
    // value first.
    emitSignal(kItemPath, kItemInterface, QStringLiteral("NewIcon"));
}

void StatusNotifierItem::setToolTip(const QString& text) {
    if (text == toolTip_) {
        return;
    }
    toolTip_ = text;
    emitSignal(kItemPath, kItemInterface, QStringLiteral("NewToolTip"));
}

void StatusNotifierItem::setTitle(const QString& title) {
    if (title == title_) {
        return;
    }
    title_ = title;
    emitSignal(kItemPath, kItemInterface, QStringLiteral("NewTitle"));
}

void StatusNotifierItem::setMenu(PopupMenu* menu) {
    menu_ = menu;
    // Setting a menu bumps the revision only if the exported items differ from those seen last.
    menuChanged();
}

void StatusNotifierItem::menuChanged() {
    refreshRevision();
}

// --- the item's properties and methods ----------------------------------------------------

QVariant StatusNotifierItem::itemProperty(const QString& name) const {
    if (name == QLatin1String("Category")) return QStringLiteral("ApplicationStatus");
    if (name == QLatin1String("Id")) return id_;
    if (name == QLatin1String("Title")) return title_;
    // Status follows visible_, reading Passive while the item is hidden.
    if (name == QLatin1String("Status"))
        return visible_ ? QStringLiteral("Active") : QStringLiteral("Passive");
    if (name == QLatin1String("WindowId")) return 0;
    // No icon names are used; the icon reaches the host only as pixels, through IconPixmap.
    if (name == QLatin1String("IconThemePath") || name == QLatin1String("IconName") ||
        name == QLatin1String("OverlayIconName") || name == QLatin1String("AttentionIconName") ||
        name == QLatin1String("AttentionMovieName")) {
        return QString();
    }
    // The pictures are rebuilt from icon_ on every query.
    if (name == QLatin1String("IconPixmap")) return QVariant::fromValue(pixmapsOf(icon_));
    if (name == QLatin1String("OverlayIconPixmap") ||
        name == QLatin1String("AttentionIconPixmap")) {
        return QVariant::fromValue(sni::Pixmaps());
    }
    if (name == QLatin1String("ToolTip")) {
        // Only the tool tip's title is filled in; its icon name, pictures and text stay empty.
        sni::ToolTip tip;
        tip.title = toolTip_;
        return QVariant::fromValue(tip);
    }
    if (name == QLatin1String("ItemIsMenu")) return false;
    if (name == QLatin1String("Menu")) return QVariant::fromValue(QDBusObjectPath(kMenuPath));
    return {};
}

QVariantMap StatusNotifierItem::itemProperties() const {
    QVariantMap all;
    // This list matches the properties in kItemXml, so GetAll reports the same set that
    // introspection advertises.
    for (const char* name :
         {"Category", "Id", "Title", "Status", "WindowId", "IconThemePath", "IconName",
          "IconPixmap", "OverlayIconName", "OverlayIconPixmap", "AttentionIconName",
          "AttentionIconPixmap", "AttentionMovieName", "ToolTip", "ItemIsMenu", "Menu"}) {
        all.insert(QLatin1String(name), itemProperty(QLatin1String(name)));
    }
    return all;
}

QVariant StatusNotifierItem::menuProperty(const QString& name) const {
    // Version 3 of the dbusmenu protocol.
    if (name == QLatin1String("Version")) return 3u;
    if (name == QLatin1String("TextDirection")) return QStringLiteral("ltr");
    if (name == QLatin1String("Status")) return QStringLiteral("normal");
    if (name == QLatin1String("IconThemePath")) return QStringList();
    return {};
}

QVariantMap StatusNotifierItem::menuProperties() const {
    QVariantMap all;
    for (const char* name : {"Version", "TextDirection", "Status", "IconThemePath"}) {
        all.insert(QLatin1String(name), menuProperty(QLatin1String(name)));
    }
    return all;
}

void StatusNotifierItem::activate() {
    if (handlers_.activate) handlers_.activate();
}

// --- the menu ------------------------------------------------------------------------------

int StatusNotifierItem::idOf(const MenuItem& item) {
    auto found = ids_.find(&item);
    if (found != ids_.end()) {
        return found->second;
    }
    const int id = nextId_++;
    ids_.emplace(&item, id);
    return id;
}

// A separator carries only its type. Other items get a label, plus children-display submenu when
// they have children. enabled and visible are sent only when false.
QVariantMap StatusNotifierItem::itemPropertiesOf(const MenuItem& item) {
    QVariantMap properties;
    if (item.isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
    } else {
        // With a popup attached, its displayCaption supplies the caption as shown, including any
        // automatic hot key.
        const std::string caption = menu_ != nullptr ? menu_->displayCaption(item) : item.caption();
        properties.insert(QStringLiteral("label"), menuLabel(toQString(caption)));
        if (!item.items().empty()) {
            properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        }
    }
    if (!item.enabled()) {
        properties.insert(QStringLiteral("enabled"), false);
    }
    if (!item.visible()) {
        properties.insert(QStringLiteral("visible"), false);
    }
    return properties;
}

namespace {

// The model's item with the given id, walking the menu as it is now (0: the menu).
template <class IdOf>
const std::vector<std::unique_ptr<MenuItem>>* childrenOf(
    const std::vector<std::unique_ptr<MenuItem>>& items, int id, IdOf&& idOf, MenuItem** found) {
    // Searches depth-first in menu order, and idOf gives an id to every item it visits. The first
    // item whose id matches wins: its children are returned and *found is set. nullptr means no
    // match, and *found is then left untouched.
    for (const auto& item : items) {
        if (idOf(*item) == id) {
            *found = item.get();
            return &item->items();
        }
        if (const auto* deeper = childrenOf(item->items(), id, idOf, found)) {
            return deeper;
        }
    }
    return nullptr;
}

}  // namespace

// Builds the (ia{sv}av) tree under parent. Id 0 is the root; any other id must belong to an item
// now in the menu, or an invalid QVariant is returned, which answer reports as InvalidArgs.
// Without a menu, only root 0 works, and it yields an empty tree.
QVariant StatusNotifierItem::layout(int parent, int depth, const QStringList& names) {
    // A shared empty list, so children always points at a valid vector, even when there is no
    // menu.
    static const std::vector<std::unique_ptr<MenuItem>> none;
    const std::vector<std::unique_ptr<MenuItem>>* children = &none;
    MenuItem* parentItem = nullptr;
    if (menu_ != nullptr) {
        if (parent == 0) {
            children = &menu_->items();
        } else {
            children = childrenOf(
                menu_->items(), parent, [this](const MenuItem& item) { return idOf(item); },
                &parentItem);
            if (children == nullptr) {
                return {};
            }
        }
    } else if (parent != 0) {
        return {};
    }
    std::function<sni::Layout(int, const QVariantMap&,
                              const std::vector<std::unique_ptr<MenuItem>>&, int)>
        build = [&](int id, const QVariantMap& properties,
                    const std::vector<std::unique_ptr<MenuItem>>& items, int levels) {
            sni::Layout node;
            node.id = id;
            node.properties = only(properties, names);
            // levels counts the levels below a node: 0 gives the node alone, and 1 adds its direct
            // children. A negative depth becomes -1, which only moves further from zero, so the
            // recursion never stops early.
            if (levels != 0) {
                for (const auto& item : items) {
                    node.children.push_back(
                        build(idOf(*item), itemPropertiesOf(*item), item->items(), levels - 1));
                }
            }
            return node;
        };
    QVariantMap rootProperties;
    if (parentItem != nullptr) {
        rootProperties = itemPropertiesOf(*parentItem);
    } else {
        // The root has no item of its own, so its only property says it holds a submenu.
        rootProperties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    return QVariant::fromValue(build(parent, rootProperties, *children, depth < 0 ? -1 : depth));
}

// Flattens the whole menu depth-first into rows of id, parent id and properties, with parent 0 for
// top-level items. refreshRevision and the group and property calls all read from these rows.
std::vector<StatusNotifierItem::ExportedItem> StatusNotifierItem::menuItems() {
    std::vector<ExportedItem> out;
    if (menu_ == nullptr) {
        return out;
    }
    std::function<void(int, const std::vector<std::unique_ptr<MenuItem>>&)> walk =
        [&](int parent, const std::vector<std::unique_ptr<MenuItem>>& items) {
            for (const auto& item : items) {
                const int id = idOf(*item);
                out.push_back({id, parent, itemPropertiesOf(*item)});
                walk(id, item->items());
            }
        };
    walk(0, menu_->items());
    return out;
}

// Returns whether the exported menu changed since the last call. The fingerprint has one line per
// item, holding its id, its parent and each property as key=value; QVariantMap iterates in key
// order, so equal menus give equal text. On a change, revision_ goes up by one and LayoutUpdated
// names parent 0, the whole menu.
bool StatusNotifierItem::refreshRevision() {
    QByteArray seen;
    for (const ExportedItem& item : menuItems()) {
        seen += QByteArray::number(item.id) + ' ' + QByteArray::number(item.parent);
        for (auto it = item.properties.begin(); it != item.properties.end(); ++it) {
            seen += ' ' + it.key().toUtf8() + '=' + it.value().toString().toUtf8();
        }
        seen += '\n';
    }
    if (seen == layoutSeen_) {
        return false;
    }
    layoutSeen_ = seen;
    ++revision_;
    emitSignal(kMenuPath, kMenuInterface, QStringLiteral("LayoutUpdated"),
               {QVariant::fromValue(revision_), QVariant::fromValue(0)});
    return true;
}

// Returns false without a menu, or for an unknown id other than 0; root id 0 counts as known but
// does nothing. Only a clicked event on an enabled, visible leaf that is not a separator reaches
// handlers_.clicked. Other events are accepted and ignored.
bool StatusNotifierItem::menuEvent(int id, const QString& event) {
    if (menu_ == nullptr) {
        return false;
    }
    MenuItem* item = nullptr;
    childrenOf(
        menu_->items(), id, [this](const MenuItem& each) { return idOf(each); }, &item);
    if (item == nullptr) {
        return id == 0;
    }
    if (event == QLatin1String("clicked") && item->enabled() && item->visible() &&
        !item->isSeparator() && item->items().empty() && handlers_.clicked) {
        handlers_.clicked(*item);
    }
    return true;
}

// --- the calls -----------------------------------------------------------------------------

bool StatusNotifierItem::answer(const QDBusMessage& call) {
    // Dispatches one call by object path, interface and member. false means the call was not
    // understood, and the caller then sends UnknownMethod. Every branch that returns true has
    // already sent either a reply or an error.
    const QString& member = call.member();
    const QString interface = call.interface();
    const bool onItem = call.path() == kItemPath;
    const bool onMenu = call.path() == kMenuPath;
    if (!onItem && !onMenu) {
        return false;
    }
    // Sends a method reply carrying the given values; returning true lets a branch reply and
    // finish in one statement.
    auto reply = [&](const QVariantList& values) {
        bus_.send(call.createReply(values));
        return true;
    };
    if (interface == kIntrospectable && member == QLatin1String("Introspect")) {
        return reply({introspection(onItem ? kItemXml : kMenuXml)});
    }
    if (interface == kProperties) {
        const QString of = argument<QString>(call, 0);
        const QString ours = onItem ? kItemInterface : kMenuInterface;
        if (member == QLatin1String("GetAll")) {
            // A request for another interface's properties gets an empty map rather than an error.
            // An empty interface name means this object's own interface.
            if (of != ours && !of.isEmpty()) return reply({QVariantMap()});
            return reply({onItem ? itemProperties() : menuProperties()});
        }
        if (member == QLatin1String("Get")) {
            const QString name = argument<QString>(call, 1);
            const QVariant value = (of == ours || of.isEmpty())
                                       ? (onItem ? itemProperty(name) : menuProperty(name))
                                       : QVariant();
            // An invalid value means the property is unknown, or was asked for under another
            // interface.
            if (!value.isValid()) {
                bus_.send(call.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                    QStringLiteral("No property %1 here").arg(name)));
                return true;
            }
            // Get replies with a variant, so the value is wrapped in QDBusVariant to go out as
            // type v.
            return reply({QVariant::fromValue(QDBusVariant(value))});
        }
        if (member == QLatin1String("Set")) {
            bus_.send(
                call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"),
                                      QStringLiteral("The properties are read only")));
            return true;
        }
        return false;
    }
    // An empty interface name is accepted, so methods are then matched by member name alone.
    if (onItem && (interface == kItemInterface || interface.isEmpty())) {
        if (member == QLatin1String("Activate")) {
            reply({});
            activate();  // after the answer: what it opens may run a modal loop
            return true;
        }
        if (member == QLatin1String("SecondaryActivate")) {
            secondaryActivate();  // the middle click does nothing
            return reply({});
        }
        if (member == QLatin1String("ContextMenu")) {
            // The reply goes out first, so the host is not left waiting while the context menu is
            // open.
            reply({});
            if (handlers_.contextMenu) {
                // The host's x and y go to the handler unchanged.
                handlers_.contextMenu(argument<int>(call, 0), argument<int>(call, 1));
            }
            return true;
        }
        if (member == QLatin1String("Scroll") ||
            member == QLatin1String("ProvideXdgActivationToken")) {
            return reply({});
        }
        return false;
    }
    if (onMenu && (interface == kMenuInterface || interface.isEmpty())) {
        if (member == QLatin1String("GetLayout")) {
            const QVariant tree = layout(argument<int>(call, 0), argument<int>(call, 1),
                                         argument<QStringList>(call, 2));
            if (!tree.isValid()) {
                bus_.send(call.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                    QStringLiteral("No menu item %1").arg(argument<int>(call, 0))));
                return true;
            }
            // GetLayout replies with the current revision, then the tree.
            return reply({QVariant::fromValue(revision_), tree});
        }
        if (member == QLatin1String("GetGroupProperties")) {
            const auto ids = argument<QList<int>>(call, 0);
            const auto names = argument<QStringList>(call, 1);
            sni::ItemPropertiesList list;
            // An empty id list means every item. Root 0 is not among menuItems, so it is added at
            // the front separately when asked for.
            for (const ExportedItem& item : menuItems()) {
                if (ids.isEmpty() || ids.contains(item.id)) {
                    list.append({item.id, only(item.properties, names)});
                }
            }
            if (ids.isEmpty() || ids.contains(0)) {
                list.prepend(
                    {0, only({{QStringLiteral("children-display"), QStringLiteral("submenu")}},
                             names)});
            }
            return reply({QVariant::fromValue(list)});
        }
        if (member == QLatin1String("GetProperty")) {
            const int id = argument<int>(call, 0);
            const QString name = argument<QString>(call, 1);
            // Looks the item up in the current flattened menu. A missing item, or a property the
            // item does not carry, gets InvalidArgs.
            for (const ExportedItem& item : menuItems()) {
                if (item.id == id && item.properties.contains(name)) {
                    return reply({QVariant::fromValue(QDBusVariant(item.properties.value(name)))});
                }
            }
            bus_.send(call.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                QStringLiteral("Menu item %1 has no property %2").arg(id).arg(name)));
            return true;
        }
        if (member == QLatin1String("Event")) {
            const int id = argument<int>(call, 0);
            const QString event = argument<QString>(call, 1);
            // The reply goes out before the click runs, because a clicked handler may open
            // something that runs a modal loop.
            reply({});
            menuEvent(id, event);
            return true;
        }
        if (member == QLatin1String("EventGroup")) {
            // The first pass only checks ids. Each id not found in the menu, other than 0, is
            // reported in idErrors; with no menu, every id is reported. The reply is sent before
            // any event runs.
            const auto events = argument<sni::Events>(call, 0);
            QList<int> unknown;
            for (const sni::Event& event : events) {
                if (menu_ == nullptr) {
                    unknown.append(event.id);
                    continue;
                }
                MenuItem* item = nullptr;
                childrenOf(
                    menu_->items(), event.id, [this](const MenuItem& each) { return idOf(each); },
                    &item);
                if (item == nullptr && event.id != 0) unknown.append(event.id);
            }
            reply({QVariant::fromValue(unknown)});
            // The second pass runs every event, including those reported as unknown, which
            // menuEvent simply declines.
            for (const sni::Event& event : events) {
                menuEvent(event.id, event.name);
            }
            return true;
        }
        if (member == QLatin1String("AboutToShow")) {
            // menuOpening runs only when the root menu is about to show, and before the revision
            // check. Changes it makes to the menu are therefore reported in needUpdate.
            if (argument<int>(call, 0) == 0 && handlers_.menuOpening) {
                handlers_.menuOpening();
            }
            return reply({refreshRevision()});
        }
        if (member == QLatin1String("AboutToShowGroup")) {
            const auto ids = argument<QList<int>>(call, 0);
            if (ids.contains(0) && handlers_.menuOpening) {
                handlers_.menuOpening();
            }
            QList<int> updates;
            // Only root 0 is ever reported as needing an update, and idErrors is always empty.
            if (refreshRevision()) updates.append(0);
            return reply({QVariant::fromValue(updates), QVariant::fromValue(QList<int>())});
        }
        return false;
    }
    return false;
}

}  // namespace zr::ui::qt
