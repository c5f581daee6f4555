// The tray's own StatusNotifierItem and its D-Bus menu, on a private session bus (a real
// dbus-daemon of the test's own), read and driven from a second connection as a panel
// reads and drives them.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

#include <mutex>
#include <vector>

#include "qt_fixture.h"
#include "ui/qt/qt_status_notifier.h"

namespace zr::ui::qt::testing {
namespace {

// A single & becomes _, a literal _ is doubled, && becomes a plain &, and a lone & at the end is
// dropped.
TEST(StatusNotifierMenuTest, CaptionsTakeTheUnderscoreFormOfTheirAccelerator) {
    struct Case {
        const char* caption;
        const char* label;
    };
    const Case cases[] = {
        {"&Zu Rodidaziz Uzovavu", "_Zu Rodidaziz Uzovavu"},
        {"Check for updates", "Check for updates"},
        {"E&xit", "E_xit"},
        {"Save && close", "Save & close"},
        {"snake_case", "snake__case"},
        {"trailing&", "trailing"},
    };
    for (const Case& c : cases) {
        // Each check names its caption, so a failure shows which row broke.
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(StatusNotifierItem::menuLabel(QString::fromUtf8(c.caption)).toStdString(),
                  c.label);
    }
}

// The panel's side: a watcher that records the items registered with it.
class FakeWatcher : public QDBusVirtualObject {
  public:
    // No introspection data is given; the test never asks for any.
    QString introspect(const QString&) const override { return {}; }
    // Only registration is handled; any other call returns false and is left for Qt to answer as
    // unhandled. The reply has to be sent, or the item's registration call would never complete.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("RegisterStatusNotifierItem")) {
            return false;
        }
        {
            // The mutex guards registered_ between handleMessage and registered(), which may run
            // on different threads.
            std::lock_guard<std::mutex> lock(mutex_);
            registered_.push_back(message.arguments().value(0).toString());
        }
        connection.send(message.createReply());
        return true;
    }
    // A copy is returned, taken under the lock, so the caller never reads the vector while it is
    // being changed.
    std::vector<QString> registered() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return registered_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<QString> registered_;
};

// Each item has a state the D-Bus menu must carry: a default, a separator, a disabled item, a
// hidden item, a submenu with one child, and accelerators.
class MenuForm : public TestForm {
  public:
    MenuForm() : TestForm("MainForm") {
        Open.setDefault(true);
        Settings.setEnabled(false);
        Hidden.setVisible(false);
        // Giving More a child makes it a submenu in the layout.
        More.add("Inner1", "&Inner");
    }
    PopupMenu Menu{*this, "PopupMenu1"};
    MenuItem& Open = Menu.add("ZuRodidazizUzovavu1", "&Zu Rodidaziz Uzovavu");
    MenuItem& Separator = Menu.add("N1", "-");
    MenuItem& Settings = Menu.add("Settings1", "Settings");
    MenuItem& Hidden = Menu.add("Hidden1", "Hidden");
    MenuItem& More = Menu.add("More1", "More");
    MenuItem& Exit = Menu.add("Wyjd1", "&Exit");
};

// A menu item as the panel reads it from GetLayout.
struct Node {
    int id = 0;
    QVariantMap properties;
    std::vector<Node> children;
};

// The layout node is a (ia{sv}av) structure: an id, a property map, and an array of variants that
// each wrap one child node, read by the same function recursively.
Node readNode(const QDBusArgument& in) {
    Node node;
    in.beginStructure();
    in >> node.id >> node.properties;
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        node.children.push_back(readNode(child.variant().value<QDBusArgument>()));
    }
    in.endArray();
    in.endStructure();
    return node;
}

class StatusNotifierBusTest : public QtTest {
  protected:
    void SetUp() override {
        // Without dbus-daemon the test is skipped rather than failed, since it needs a bus of its
        // own.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
        ASSERT_TRUE(daemon_.waitForStarted(30000));
        // --print-address writes the bus address as a line on stdout; the loop is run while
        // waiting, so the wait stays bounded.
        ASSERT_TRUE(runUntil([&] { return daemon_.canReadLine(); }, std::chrono::seconds(30)));
        const QString address = QString::fromUtf8(daemon_.readLine()).trimmed();
        // Two named connections stand for the program and the panel, so every call crosses the bus
        // as a panel's would. The names let TearDown remove them from Qt's registry.
        program_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("sni-test-program")));
        panel_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("sni-test-panel")));
        ASSERT_TRUE(program_->isConnected());
        ASSERT_TRUE(panel_->isConnected());
    }
    // The handles are dropped first, then the named connections are removed, then the daemon is
    // stopped. A skipped test never started the daemon, hence the state check.
    void TearDown() override {
        program_.reset();
        panel_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("sni-test-program"));
        QDBusConnection::disconnectFromBus(QStringLiteral("sni-test-panel"));
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(30000);
        }
    }

    // A call from the panel, answered while the event loop runs (the item answers on
    // the GUI thread).
    QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                      const QString& member, const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
        message.setArguments(arguments);
        // The call is made asynchronously because the item answers on the GUI thread; a blocking
        // call would keep the loop from running. On a timeout, the reply returned is an error
        // message.
        QDBusPendingCall pending = panel_->asyncCall(message, 30000);
        EXPECT_TRUE(runUntil([&] { return pending.isFinished(); }, std::chrono::seconds(30)));
        return pending.reply();
    }
    QVariant property(const QString& service, const QString& path, const QString& interface,
                      const QString& name) {
        const QDBusMessage reply =
            call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                 QStringLiteral("Get"), {interface, name});
        // Properties.Get replies with a variant wrapping the value; this unwraps it, and on an
        // error reply it also prints the bus's error text.
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    bool nameOnBus(const QString& name) {
        // Asks the bus daemon whether the name is owned at present.
        return panel_->interface()->isServiceRegistered(name).value();
    }

    QProcess daemon_;
    std::unique_ptr<QDBusConnection> program_;
    std::unique_ptr<QDBusConnection> panel_;
};

const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenu = QStringLiteral("com.canonical.dbusmenu");

TEST_F(StatusNotifierBusTest, TheItemShowsItsIconAndTipRegistersWithEachWatcherAndActivates) {
    int activations = 0;
    StatusNotifierItem::Handlers handlers;
    handlers.activate = [&] { ++activations; };
    StatusNotifierItem item(*program_, QStringLiteral("zodaraziz"), handlers);
    // Pixel (0,0) differs from the fill, so the check below can tell the pixel order and the byte
    // order apart.
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(qRgba(0x11, 0x22, 0x33, 0xff));
    picture.setPixel(0, 0, qRgba(0x80, 0x40, 0x20, 0xc0));
    item.setIcon(QIcon(QPixmap::fromImage(picture)));
    item.setToolTip(QStringLiteral("Zu Rodidaziz Uzovavu v.1.1.0.0"));
    item.setTitle(QStringLiteral("Zu Rodidaziz Uzovavu"));
    // A hidden item holds no bus name at all.
    EXPECT_TRUE(item.serviceName().isEmpty());  // hidden: no name on the bus

    item.setVisible(true);
    const QString service = item.serviceName();
    // The service name carries the process id, so two instances of the program never ask for the
    // same name.
    EXPECT_TRUE(service.startsWith(QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(getpid())))
        << service.toStdString();
    EXPECT_TRUE(nameOnBus(service));
    const QString path = QStringLiteral("/StatusNotifierItem");
    EXPECT_EQ(property(service, path, kItem, QStringLiteral("Category")).toString(),
              "ApplicationStatus");
    EXPECT_EQ(property(service, path, kItem, QStringLiteral("Id")).toString(), "zodaraziz");
    EXPECT_EQ(property(service, path, kItem, QStringLiteral("Title")).toString(),
              "Zu Rodidaziz Uzovavu");
    EXPECT_EQ(property(service, path, kItem, QStringLiteral("Status")).toString(), "Active");
    EXPECT_EQ(property(service, path, kItem, QStringLiteral("ItemIsMenu")).toBool(), false);
    EXPECT_EQ(
        property(service, path, kItem, QStringLiteral("Menu")).value<QDBusObjectPath>().path(),
        "/MenuBar");

    // The pictures: (width, height, ARGB32 in network byte order).
    const QDBusArgument pixmaps =
        property(service, path, kItem, QStringLiteral("IconPixmap")).value<QDBusArgument>();
    EXPECT_EQ(pixmaps.currentSignature(), "a(iiay)");
    bool sixteen = false;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> bytes;
        pixmaps.endStructure();
        // Each picture holds four bytes per pixel: a 16 by 16 icon carries 1024.
        ASSERT_EQ(bytes.size(), width * height * 4);
        if (width == 16 && height == 16) {
            sixteen = true;
            // The first pixel is the one set with setPixel, the fill follows, and each starts with
            // its alpha byte, then red, green and blue.
            EXPECT_EQ(bytes.left(4), QByteArray("\xc0\x80\x40\x20", 4));
            EXPECT_EQ(bytes.mid(4, 4), QByteArray("\xff\x11\x22\x33", 4));
        }
    }
    pixmaps.endArray();
    EXPECT_TRUE(sixteen);

    const QDBusArgument tip =
        property(service, path, kItem, QStringLiteral("ToolTip")).value<QDBusArgument>();
    // The tooltip is (icon name, pictures, title, text); the pictures are skipped one by one with
    // asVariant, and the text set by setToolTip is expected in the title field.
    EXPECT_EQ(tip.currentSignature(), "(sa(iiay)ss)");
    QString iconName;
    QString title;
    QString text;
    tip.beginStructure();
    tip >> iconName;
    tip.beginArray();
    while (!tip.atEnd()) {
        tip.asVariant();
    }
    tip.endArray();
    tip >> title >> text;
    tip.endStructure();
    EXPECT_EQ(title, "Zu Rodidaziz Uzovavu v.1.1.0.0");

    // The panel's click, then its middle click (which does nothing).
    EXPECT_EQ(call(service, path, kItem, QStringLiteral("Activate"), {10, 10}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(call(service, path, kItem, QStringLiteral("SecondaryActivate"), {10, 10}).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(activations, 1);

    // A watcher that comes later, and again after a restart of its panel.
    for (int panel = 1; panel <= 2; ++panel) {
        SCOPED_TRACE(panel);
        // The watcher lives only within the loop body, so it is unregistered from the bus before
        // it is destroyed.
        FakeWatcher watcher;
        ASSERT_TRUE(
            panel_->registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
        ASSERT_TRUE(panel_->registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        item.registerWithWatcher();
        ASSERT_TRUE(runUntil([&] { return item.registered(); }));
        EXPECT_EQ(watcher.registered(), std::vector<QString>{service});
        panel_->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        panel_->unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    }

    // Hidden, the item leaves the bus; shown again, it comes back under a new name.
    item.setVisible(false);
    EXPECT_FALSE(item.registered());
    EXPECT_TRUE(runUntil([&] { return !nameOnBus(service); }));
    item.setVisible(true);
    EXPECT_NE(item.serviceName(), service);
    EXPECT_TRUE(nameOnBus(item.serviceName()));
}

TEST_F(StatusNotifierBusTest, TheMenuTravelsAsADBusMenuAndItsClicksRunTheItems) {
    MenuForm form;
    std::vector<std::string> clicked;
    int openings = 0;
    StatusNotifierItem::Handlers handlers;
    handlers.clicked = [&](MenuItem& item) { clicked.push_back(item.name()); };
    handlers.menuOpening = [&] {
        ++openings;
        form.Settings.setEnabled(true);  // the model's popup handler updates the menu
    };
    StatusNotifierItem item(*program_, QStringLiteral("zodaraziz"), handlers);
    item.setMenu(&form.Menu);
    item.setVisible(true);
    const QString service = item.serviceName();
    const QString path = QStringLiteral("/MenuBar");
    // The menu must report dbusmenu version 3.
    EXPECT_EQ(property(service, path, kMenu, QStringLiteral("Version")).toUInt(), 3u);

    auto layout = [&](unsigned* revision) {
        const QDBusMessage reply =
            call(service, path, kMenu, QStringLiteral("GetLayout"), {0, -1, QStringList()});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        *revision = reply.arguments().value(0).toUInt();
        const QDBusArgument tree = reply.arguments().value(1).value<QDBusArgument>();
        EXPECT_EQ(tree.currentSignature(), "(ia{sv}av)");
        return readNode(tree);
    };
    unsigned revision = 0;
    const Node root = layout(&revision);
    EXPECT_EQ(root.id, 0);
    // All six items are sent, the hidden one included, marked visible false rather than left out.
    ASSERT_EQ(root.children.size(), 6u);
    const auto label = [](const Node& node) {
        return node.properties.value(QStringLiteral("label")).toString().toStdString();
    };
    EXPECT_EQ(label(root.children[0]), "_Zu Rodidaziz Uzovavu");
    // The default item's bold has no place in a D-Bus menu.
    EXPECT_EQ(root.children[1].properties.value(QStringLiteral("type")).toString(), "separator");
    EXPECT_EQ(label(root.children[2]), "Settings");
    // A disabled item carries enabled false; enabled items leave the property out, as the checks
    // on Exit and, later, Settings expect.
    EXPECT_EQ(root.children[2].properties.value(QStringLiteral("enabled")), QVariant(false));
    EXPECT_EQ(root.children[3].properties.value(QStringLiteral("visible")), QVariant(false));
    EXPECT_EQ(root.children[4].properties.value(QStringLiteral("children-display")).toString(),
              "submenu");
    ASSERT_EQ(root.children[4].children.size(), 1u);
    EXPECT_EQ(label(root.children[4].children[0]), "_Inner");
    EXPECT_EQ(label(root.children[5]), "_Exit");
    EXPECT_FALSE(root.children[5].properties.contains(QStringLiteral("enabled")));

    // A click on the panel runs the item; a click on a disabled or unknown item nothing.
    auto event = [&](int id) {
        // Event takes the item id, the event name, a variant of data and a timestamp; the data and
        // timestamp are zeros here.
        return call(service, path, kMenu, QStringLiteral("Event"),
                    {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    };
    EXPECT_EQ(event(root.children[5].id).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(event(root.children[2].id).type(), QDBusMessage::ReplyMessage);
    event(root.children[4].children[0].id);
    event(9999);
    // Disabled Settings and the unknown id 9999 still get replies but run nothing; the handler
    // receives item names, not captions.
    EXPECT_EQ(clicked, (std::vector<std::string>{"Wyjd1", "Inner1"}));

    // Opening the menu runs the model's popup handler; what it changed reaches the panel.
    const QDBusMessage shown = call(service, path, kMenu, QStringLiteral("AboutToShow"), {0});
    EXPECT_EQ(openings, 1);
    EXPECT_TRUE(shown.arguments().value(0).toBool());
    unsigned newRevision = 0;
    const Node updated = layout(&newRevision);
    EXPECT_GT(newRevision, revision);
    EXPECT_FALSE(updated.children[2].properties.contains(QStringLiteral("enabled")));
    event(updated.children[2].id);
    EXPECT_EQ(clicked.back(), "Settings1");

    // A change made while the menu is closed reaches the panel as a new revision.
    form.Exit.setCaption("E&xit now");
    // menuChanged has to be called after a change made while the menu is closed, so the panel sees
    // a new revision and the new label.
    item.menuChanged();
    unsigned changedRevision = 0;
    const Node changed = layout(&changedRevision);
    EXPECT_GT(changedRevision, newRevision);
    EXPECT_EQ(label(changed.children[5]), "E_xit now");

    // GetProperty reads one property of a single item, in the same underscore form GetLayout
    // gives.
    const QDBusMessage single = call(service, path, kMenu, QStringLiteral("GetProperty"),
                                     {updated.children[0].id, QStringLiteral("label")});
    EXPECT_EQ(single.arguments().value(0).value<QDBusVariant>().variant().toString(),
              "_Zu Rodidaziz Uzovavu");
}

}  // namespace
}  // namespace zr::ui::qt::testing
