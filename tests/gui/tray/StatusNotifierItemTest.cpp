#include "gui/tray/StatusNotifierItem.h"
#include "EventLoopWaits.h"
#include "PrivateSessionBus.h"
#include "VirtualDisplay.h"
#include "gui/tray/X11MenuWatch.h"
#include "menu/ProcessMenuItem.h"

#include <QBuffer>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Serves both as the watcher's bus name and as the name of its interface.
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// A panel that, as Plasma does, keeps the kind each id had when it first saw it, and so never
// opens an id first seen as a plain item: what it shows, one line per item.
struct KindKeepingPanel {
    // Filled at first sight and never corrected, so one panel has to live through all the
    // setEntries() calls of a test to notice an id that changes kind.
    QHash<int, bool> isSubmenu;

    // Asks for everything below the root: parent 0, depth -1 for no limit, and an empty list for
    // all properties. The root itself is not drawn.
    QString show(DBusMenuExporter& menu) {
        DBusMenuLayoutItem root;
        menu.GetLayout(0, -1, {}, root);
        return show(root.children, 0);
    }

    QString show(const QList<DBusMenuLayoutItem>& children, int depth) {
        QString out;
        for (const DBusMenuLayoutItem& item : children) {
            // A plain item lacks this property; the invalid value then compares unequal and gives
            // false.
            const bool submenu = item.properties.value(QStringLiteral("children-display")) == "submenu";
            // A known id keeps its old kind whatever the item says now. For a new one, insert()
            // returns an iterator to the value just stored, so the current kind is used and
            // remembered in one step.
            const bool keptSubmenu =
                isSubmenu.contains(item.id) ? isSubmenu.value(item.id) : *isSubmenu.insert(item.id, submenu);
            out += QString(depth * 2, QLatin1Char(' ')) +
                   item.properties.value(QStringLiteral("label")).toString() + QLatin1Char('\n');
            // Children of an id first seen as plain are left out, so a reused id shows up in the
            // result as a missing "Eject" line.
            if (keptSubmenu)
                out += show(item.children, depth + 1);
        }
        return out;
    }
};

// A panel that, as GNOME's AppIndicator extension does, keeps the label it first got for each id
// and takes a new one only when it is announced; it clicks by the label it shows.
struct LabelKeepingPanel {
    // Held by reference, so the exporter has to be declared before the panel.
    DBusMenuExporter& menu;
    // Survives every redraw: a label that arrives by GetLayout under a known id is ignored, and
    // only the handler below replaces it.
    QHash<int, QString> labels;
    QHash<QString, int> shown; // label → id, as last drawn

    explicit LabelKeepingPanel(DBusMenuExporter& exporter) : menu(exporter) {
        // The handler captures this and is tied to no context object, so a panel must not be
        // copied or moved, and must exist whenever the exporter emits.
        QObject::connect(&menu, &DBusMenuExporter::ItemsPropertiesUpdated,
                         [this](const DBusMenuItemPropertiesList& updated, const DBusMenuItemKeysList&) {
                             for (const DBusMenuItemProperties& item : updated)
                                 if (item.properties.contains(QStringLiteral("label")))
                                     labels[item.id] =
                                         item.properties.value(QStringLiteral("label")).toString();
                         });
    }
    QString show() {
        DBusMenuLayoutItem root;
        menu.GetLayout(0, -1, {}, root);
        // Clicks may only reach what the latest drawing shows, so the map starts empty each time,
        // while the remembered labels stay.
        shown.clear();
        return show(root.children, 0);
    }
    QString show(const QList<DBusMenuLayoutItem>& children, int depth) {
        QString out;
        for (const DBusMenuLayoutItem& item : children) {
            if (!labels.contains(item.id))
                labels.insert(item.id, item.properties.value(QStringLiteral("label")).toString());
            // Two rows with the same label would share one key and the later id would win, so
            // tests should click only labels that appear once.
            shown.insert(labels.value(item.id), item.id);
            out += QString(depth * 2, QLatin1Char(' ')) + labels.value(item.id) + QLatin1Char('\n');
            out += show(item.children, depth + 1);
        }
        return out;
    }
    // Sends the id from the last drawing even if the menu has been replaced since, just as a user
    // clicks on what is still on screen. A label that was not drawn fails the test and sends
    // nothing.
    void click(const QString& label) {
        QVERIFY2(shown.contains(label), qPrintable(label));
        menu.Event(shown.value(label), QStringLiteral("clicked"), QDBusVariant(QString()), 0);
    }
};

// What a panel hears of the menu's layout.
class LayoutListener : public QObject {
    Q_OBJECT
public:
    QList<std::pair<uint, int>> updates; // revision, parent
    // Hears the menu `item` exports, as the panel on `panel` would.
    bool listen(QDBusConnection& panel, const QDBusConnection& item) {
        return panel.connect(item.baseService(), StatusNotifierItem::menuPath,
                             QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("LayoutUpdated"), this,
                             SLOT(layoutUpdated(uint, int)));
    }
public slots:
    void layoutUpdated(uint revision, int parent) { updates.append({revision, parent}); }
};

// Ready volumes, a blocked one with its holders in its submenu, and a last command.
QList<MenuEntry> volumesMenu(const QStringList& volumes, const QStringList& holders, const QString& last,
                             std::function<void()> action) {
    QList<MenuEntry> rows;
    for (const QString& volume : volumes)
        rows.append(MenuEntry::command(volume + QStringLiteral(" (Ready)"), [] {}));
    QList<MenuEntry> held{MenuEntry::text(QStringLiteral("Blocking processes:"))};
    for (const QString& holder : holders)
        held.append(MenuEntry::command(QStringLiteral("Quit ") + holder, [] {}));
    rows.append(MenuEntry::submenu(QStringLiteral("Projects (Blocked)"), held));
    rows.append(MenuEntry::command(last, std::move(action)));
    return rows;
}

int idOf(DBusMenuExporter& menu, const QString& label) {
    DBusMenuLayoutItem root;
    menu.GetLayout(0, -1, {}, root);
    QList<DBusMenuLayoutItem> pending{root};
    while (!pending.isEmpty()) {
        const DBusMenuLayoutItem item = pending.takeFirst();
        if (item.properties.value(QStringLiteral("label")) == label)
            return item.id;
        pending += item.children;
    }
    return -1;
}

} // namespace

// The tray item and its menu as a panel sees them: over a bus of the test's own, with a watcher
// that stands in for the panel's.
class StatusNotifierItemTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Works inside m_dir's folder and is declared after it, so the bus is gone before the folder
    // is removed.
    std::unique_ptr<PrivateSessionBus> m_bus;

    QByteArray watcher(const QString& method, const QStringList& arguments = {}) {
        return m_bus->call(kWatcher, QStringLiteral("/StatusNotifierWatcher"), method, arguments);
    }
    void startWatcher(bool hostRegistered) {
        QVERIFY2(m_bus->startMock(kWatcher, {kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher}),
                 qPrintable(m_bus->error()));
        QVERIFY(
            !watcher(QStringLiteral("org.freedesktop.DBus.Mock.AddProperties"),
                     {kWatcher, QStringLiteral("{'IsStatusNotifierHostRegistered': <%1>}")
                                    .arg(hostRegistered ? QStringLiteral("true") : QStringLiteral("false"))})
                 .isNull());
        QVERIFY(!watcher(QStringLiteral("org.freedesktop.DBus.Mock.AddMethod"),
                         {kWatcher, QStringLiteral("RegisterStatusNotifierItem"), QStringLiteral("s"),
                          QString(), QString()})
                     .isNull());
    }
    // A call as a panel makes it, from a connection of its own, answered by this process.
    static QList<QVariant> panelCall(QDBusConnection& panel, const QDBusConnection& bus,
                                     const QString& method, const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(bus.baseService(), StatusNotifierItem::menuPath,
                                           QStringLiteral("com.canonical.dbusmenu"), method);
        message.setArguments(arguments);
        QDBusPendingCall pending = panel.asyncCall(message);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }) || pending.isError())
            return {};
        return pending.reply().arguments();
    }
    QByteArray itemCall(const QDBusConnection& bus, const QString& path, const QString& method,
                        const QStringList& arguments = {}) {
        return m_bus->call(bus.baseService(), path, method, arguments, true);
    }

private slots:
    // Runs before every test, including those that never touch the bus, so all of them are skipped
    // when it is unavailable.
    void init() {
        if (const QString missing = PrivateBus::unavailableReason(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        m_bus = std::make_unique<PrivateSessionBus>(m_dir.path());
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
    }
    // Runs after failed tests too, so no watcher or registration is carried into the next one.
    void cleanup() { m_bus.reset(); }

    void aPanelGetsAHardwareItemWhoseMenuItDraws() {
        startWatcher(true);
        QDBusConnection bus = m_bus->connect();
        StatusNotifierItem item(bus);
        // Listens before start(), since a signal sent earlier than the spy would be lost.
        QSignalSpy registered(&item, &StatusNotifierItem::registered);
        item.setIcon(QStringLiteral("tovrin-busy-symbolic"), QIcon());
        item.setToolTip(QStringLiteral("Tovrin: 2 volumes · 1 blocked"));
        item.start();
        QTRY_COMPARE(registered.size(), 1);
        // The item hands its connection's unique name to the watcher, so finding that name in the
        // log proves that the registration arrived there.
        QVERIFY(watcher(QStringLiteral("org.freedesktop.DBus.Mock.GetCalls"))
                    .contains(bus.baseService().toUtf8()));

        const QByteArray all = itemCall(bus, StatusNotifierItem::itemPath,
                                        QStringLiteral("org.freedesktop.DBus.Properties.GetAll"),
                                        {QStringLiteral("org.kde.StatusNotifierItem")});
        // Fragments of the printed reply, in which angle brackets mark a variant. Looking for each
        // by itself keeps the order of the properties out of the test.
        for (const char* expected :
             {"'Category': <'Hardware'>", "'ItemIsMenu': <true>", "'Menu': <objectpath '/MenuBar'>",
              "'IconName': <'tovrin-busy-symbolic'>", "'Id': <'tovrin'>", "Tovrin: 2 volumes · 1 blocked"})
            QVERIFY2(all.contains(expected), expected);
        // The panel sees the protocols' signals, none of the program's own.
        for (const QString& path : {StatusNotifierItem::itemPath, StatusNotifierItem::menuPath}) {
            const QByteArray described =
                itemCall(bus, path, QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect"), {});
            // Also guards the search below: an empty reply contains none of the program's signals
            // either and would pass it unnoticed.
            QVERIFY2(
                described.contains(path == StatusNotifierItem::itemPath ? "NewToolTip" : "LayoutUpdated"),
                described.constData());
            // There is no closing quote in the searched text, so a longer signal name that begins
            // with one of these is caught as well.
            for (const char* own : {"registered", "unavailable", "menuRequested", "aboutToShow", "closed"})
                QVERIFY2(!described.contains(QByteArray("signal name=\"") + own), own);
        }
    }

    void withoutAPanelItSaysSoAndComesWhenOneArrives() {
        QDBusConnection bus = m_bus->connect();
        {
            // The inner block destroys this item before the second one is set up on the same
            // connection.
            StatusNotifierItem alone(bus);
            QSignalSpy unavailable(&alone, &StatusNotifierItem::unavailable);
            alone.start();
            QTRY_COMPARE(unavailable.size(), 1);
            QVERIFY(!alone.isRegistered());
        }
        // The second way to have no panel: a watcher answers now, but reports that no host is
        // registered.
        startWatcher(false);
        StatusNotifierItem item(bus);
        QSignalSpy unavailable(&item, &StatusNotifierItem::unavailable);
        QSignalSpy registered(&item, &StatusNotifierItem::registered);
        item.start();
        QTRY_COMPARE(unavailable.size(), 1);
        // The panel's host starts later.
        QVERIFY(
            !watcher(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                     {kWatcher, QStringLiteral("IsStatusNotifierHostRegistered"), QStringLiteral("<true>")})
                 .isNull());
        // Sent after the property was set, so an item that reads it again on this signal finds
        // true. The signal itself carries no arguments.
        QVERIFY(!watcher(QStringLiteral("org.freedesktop.DBus.Mock.EmitSignal"),
                         {kWatcher, QStringLiteral("StatusNotifierHostRegistered"), QString(),
                          QStringLiteral("[]")})
                     .isNull());
        // start() is not called again: the item has to register by itself once the host is there.
        QTRY_COMPARE(registered.size(), 1);
        QVERIFY(item.isRegistered());
    }

    void theMenuReadsAndClicksOverTheBus() {
        QDBusConnection bus = m_bus->connect();
        StatusNotifierItem item(bus);
        // The item exists already, but it is started only after the watcher has its property and
        // its method.
        startWatcher(true);
        int ejected = 0;
        int refused = 0;
        // The false after the "Quit" command makes it a disabled row, which has to be listed as
        // such and must not run when clicked.
        item.menuExporter().setEntries(
            {MenuEntry::text(QStringLiteral("External Volumes")),
             MenuEntry::submenu(QStringLiteral("USB_STICK (Blocked)"),
                                {MenuEntry::command(QStringLiteral("Eject"), [&] { ++ejected; }),
                                 MenuEntry::separator(),
                                 MenuEntry::command(
                                     QStringLiteral("Quit"), [&] { ++refused; }, false)}),
             MenuEntry::command(QStringLiteral("Eject All"), [&] { ++ejected; })});
        QSignalSpy registered(&item, &StatusNotifierItem::registered);
        item.start();
        QTRY_COMPARE(registered.size(), 1);

        const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu.");
        // The arguments are GVariant text: the root's id 0, depth -1 for the whole tree, and an
        // empty list for all properties. The underscore in USB_STICK comes back doubled because a
        // single one marks an access key in this protocol.
        const QByteArray layout =
            itemCall(bus, StatusNotifierItem::menuPath, dbusmenu + QStringLiteral("GetLayout"),
                     {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("[]")});
        // Depth first: 1 text, 2 submenu (3 Eject, 4 separator, 5 Quit), 6 Eject All.
        for (const char* expected :
             {"(1, {'enabled': <false>, 'label': <'External Volumes'>}, @av [])",
              "'label': <'USB__STICK (Blocked)'>", "'children-display': <'submenu'>",
              "(4, {'type': <'separator'>}, @av [])", "(5, {'enabled': <false>, 'label': <'Quit'>}, @av [])",
              "(6, {'enabled': <true>, 'label': <'Eject All'>}, @av [])"})
            QVERIFY2(layout.contains(expected), layout.constData());
        // One level only, and only the properties asked for.
        const QByteArray top =
            itemCall(bus, StatusNotifierItem::menuPath, dbusmenu + QStringLiteral("GetLayout"),
                     {QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("['label']")});
        // Item 2 has three children, yet depth 0 returns an empty list for them, and
        // "children-display" is gone because only the label was requested.
        QVERIFY2(top.contains("(2, {'label': <'USB__STICK (Blocked)'>}, @av [])"), top.constData());
        // The ids end at 6, so 99 names no item and the call has to fail instead of returning an
        // empty menu.
        QVERIFY(itemCall(bus, StatusNotifierItem::menuPath, dbusmenu + QStringLiteral("GetLayout"),
                         {QStringLiteral("99"), QStringLiteral("-1"), QStringLiteral("[]")})
                    .isNull());

        // Items 3 and 6 each count one eject, which makes two; 5 is disabled and 1 is plain text,
        // so they do nothing but must still be answered. They are sent before 6, so waiting for
        // the second eject gives them their time too.
        for (const QString id :
             {QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("6")})
            QVERIFY(!itemCall(bus, StatusNotifierItem::menuPath, dbusmenu + QStringLiteral("Event"),
                              {id, QStringLiteral("clicked"), QStringLiteral("<''>"), QStringLiteral("0")})
                         .isNull());
        QTRY_COMPARE(ejected, 2);
        QCOMPARE(refused, 0);
    }

    // Plasma sends a left click to Activate despite ItemIsMenu, and draws the menu itself when the
    // call fails, as it does on a right click. A panel that never read the menu cannot draw it, one
    // that does not open it on the refusal (LXQt) will not, and one that sends ContextMenu has none:
    // those get the program's own.
    void aClickShowsThePanelsMenuWhereThePanelDrawsIt() {
        QDBusConnection bus = m_bus->connect();
        StatusNotifierItem item(bus);
        item.menuExporter().setEntries({MenuEntry::command(QStringLiteral("Eject All"), [] {})});
        item.setActivateLeavesMenuToPanel(true);
        item.start();
        QSignalSpy requested(&item, &StatusNotifierItem::menuRequested);
        QDBusConnection panel = m_bus->connect();
        const auto click = [&](const QString& method, QPoint at) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(bus.baseService(), StatusNotifierItem::itemPath,
                                               QStringLiteral("org.kde.StatusNotifierItem"), method);
            message << at.x() << at.y();
            QDBusPendingCall pending = panel.asyncCall(message);
            return QTest::qWaitFor([&] { return pending.isFinished(); }) && !pending.isError();
        };

        QVERIFY(click(QStringLiteral("Activate"), {10, 20}));
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.last().first().toPoint(), QPoint(10, 20));
        QVERIFY(!panelCall(panel, bus, QStringLiteral("GetLayout"), {0, -1, QStringList()}).isEmpty());
        // Plasma: refused, it opens its own drawing.
        QVERIFY(!click(QStringLiteral("Activate"), {10, 20}));
        QVERIFY(!panelCall(panel, bus, QStringLiteral("AboutToShow"), {0}).isEmpty());
        QCOMPARE(requested.size(), 1);
        QVERIFY(click(QStringLiteral("ContextMenu"), {10, 20}));
        QCOMPARE(requested.size(), 2);
        // LXQt: refused, nothing opens.
        QVERIFY(!click(QStringLiteral("Activate"), {30, 40}));
        QTRY_COMPARE(requested.size(), 3);
        QCOMPARE(requested.last().first().toPoint(), QPoint(30, 40));
        // On Wayland a click on the icon opens the drives window.
        item.setActivateLeavesMenuToPanel(false);
        QVERIFY(click(QStringLiteral("Activate"), {10, 20}));
        QCOMPARE(requested.size(), 4);
    }

    // Panels draw the symbolic icons in their own text colour: GTK replaces every fill, Plasma
    // rewrites the colour scheme's style sheet. The symbol follows that sheet; the update badge
    // keeps its colour.
    void theSymbolicIconsTakeThePanelsColour() {
        const QDir dir(QStringLiteral(TOVRIN_SOURCE_DIR "/data/icons/symbolic"));
        const QStringList files = dir.entryList({QStringLiteral("*.svg")});
        // With no icons found the loop below would check nothing and still pass.
        QVERIFY(!files.isEmpty());
        // The two groups hold the opening and the closing tag, so a replacement can change the
        // rules between them and keep the element with its id.
        static const QRegularExpression sheet(
            QStringLiteral("(<style[^>]*id=\"current-color-scheme\"[^>]*>)[^<]*(</style>)"));
        for (const QString& name : files) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QString svg = QString::fromUtf8(file.readAll());
            QVERIFY2(svg.contains(sheet), qPrintable(name));
            // What KIconLoader writes there for a scheme whose text is red.
            svg.replace(sheet, QStringLiteral("\\1.ColorScheme-Text { color:#ff0000; }\\2"));
            QBuffer buffer;
            buffer.setData(svg.toUtf8());
            QImageReader reader(&buffer, "svg");
            // The drawing is rendered at this size whatever its own is, which fixes the number of
            // pixels at 4096 for the limit below.
            reader.setScaledSize(QSize(64, 64));
            // Converting a null image gives a null image, so a failed read is still caught by the
            // check that follows.
            const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
            QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
            int red = 0;
            int grey = 0; // the colour drawn where no panel recolours

            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    // Skips the background and the blended pixels along the edges, whose colour
                    // says little about the fill.
                    if (pixel.alpha() < 250)
                        continue;
                    // A small tolerance allows for rounding. Nearly equal channels count as grey,
                    // which includes black and white; a coloured badge falls into neither group.
                    if (pixel.red() > 240 && pixel.green() < 15 && pixel.blue() < 15)
                        ++red;
                    else if (std::abs(pixel.red() - pixel.green()) < 10 &&
                             std::abs(pixel.green() - pixel.blue()) < 10)
                        ++grey;
                }
            }
            // More than 64 of the 4096 pixels, about 1.6 percent, must have taken the red, so an
            // almost empty picture fails. A single solid grey pixel means that some shape does not
            // follow the style sheet.
            QVERIFY2(red > 64 && grey == 0,
                     qPrintable(QStringLiteral("%1: %2 red, %3 grey").arg(name).arg(red).arg(grey)));
        }
    }

    // A volume row is plain while it is being looked at and a submenu once its actions are known;
    // a panel that remembers kinds by id must still reach them.
    void anItemThatChangesKindIsANewItem() {
        DBusMenuExporter menu;
        // The same panel draws all five menus, so each expected text also depends on the kinds it
        // kept from the earlier ones.
        KindKeepingPanel panel;
        const auto checking = [](const QString& title) {
            return MenuEntry::text(title + QStringLiteral(" (Checking...)"));
        };
        const auto ready = [](const QString& title) {
            return MenuEntry::submenu(title + QStringLiteral(" (Ready)"),
                                      {MenuEntry::command(QStringLiteral("Eject"), [] {})});
        };
        menu.setEntries(
            {checking(QStringLiteral("Notes")), MenuEntry::command(QStringLiteral("Quit"), [] {})});
        QCOMPARE(panel.show(menu), QStringLiteral("Notes (Checking...)\nQuit\n"));
        menu.setEntries({ready(QStringLiteral("Notes")), MenuEntry::command(QStringLiteral("Quit"), [] {})});
        // Had "Notes" kept the id it had while checking, the panel would still treat it as plain
        // and "Eject" would be missing.
        QCOMPARE(panel.show(menu), QStringLiteral("Notes (Ready)\n  Eject\nQuit\n"));
        // Back and forth, and a second row taking the first one's place.
        menu.setEntries({checking(QStringLiteral("Notes")), ready(QStringLiteral("Photos")),
                         MenuEntry::command(QStringLiteral("Quit"), [] {})});
        QCOMPARE(panel.show(menu), QStringLiteral("Notes (Checking...)\nPhotos (Ready)\n  Eject\nQuit\n"));
        // The two rows change places without changing kind, so an id handed out by position alone
        // would give each the other's kind.
        menu.setEntries({ready(QStringLiteral("Photos")), checking(QStringLiteral("Notes")),
                         MenuEntry::command(QStringLiteral("Quit"), [] {})});
        QCOMPARE(panel.show(menu), QStringLiteral("Photos (Ready)\n  Eject\nNotes (Checking...)\nQuit\n"));
        menu.setEntries({ready(QStringLiteral("Photos")), ready(QStringLiteral("Notes")),
                         MenuEntry::command(QStringLiteral("Quit"), [] {})});
        // Now the second row turns into a submenu while the first stays as it was.
        QCOMPARE(panel.show(menu), QStringLiteral("Photos (Ready)\n  Eject\nNotes (Ready)\n  Eject\nQuit\n"));
    }

    // A holder's row carries its desktop entry's icon by name, for the panel's theme; an icon that
    // is a file's path is not sent.
    void aHolderRowNamesItsIcon() {
        DBusMenuExporter menu;
        MenuEntry named = MenuEntry::submenu(QStringLiteral("Mousepad"),
                                             {MenuEntry::command(QStringLiteral("Quit Mousepad"), [] {})});
        named.icon = QStringLiteral("org.xfce.mousepad");
        MenuEntry file = MenuEntry::submenu(QStringLiteral("Tool"),
                                            {MenuEntry::command(QStringLiteral("Quit Tool"), [] {})});
        file.icon = QStringLiteral("/usr/share/tool/tool.png");
        menu.setEntries({named, file});
        DBusMenuLayoutItem root;
        menu.GetLayout(0, -1, {}, root);
        QCOMPARE(root.children.size(), 2);
        QCOMPARE(root.children[0].properties.value(QStringLiteral("icon-name")).toString(), named.icon);
        QVERIFY(!root.children[1].properties.contains(QStringLiteral("icon-name")));
    }

    // A holder quit by itself and another took its row while the panel still showed the old
    // labels: the old row's command must not reach the new process, and labels that change under
    // a kept id reach the panel.
    void aKeptLabelNeverActsOnAnotherProcess() {
        DBusMenuExporter menu;
        LabelKeepingPanel panel(menu);
        QStringList done;
        const auto volume = [&](const QString& status, const QString& name, int pid) {
            BlockingProcess holder{pid, name, {}, quint64(pid) * 7};
            ProcessMenuItem::Actions actions{[&done, name] { done << QStringLiteral("quit ") + name; },
                                             [&done, name] { done << QStringLiteral("force ") + name; }};
            MenuEntry row = MenuEntry::submenu(QStringLiteral("USB ") + status,
                                               {MenuEntry::text(QStringLiteral("Blocking processes:")),
                                                ProcessMenuItem::build(holder, false, actions)});
            row.target = QStringLiteral("volume /media/usb 2049");
            return QList<MenuEntry>{row};
        };
        menu.setEntries(volume(QStringLiteral("(Blocked)"), QStringLiteral("mousepad"), 4242));
        QCOMPARE(panel.show(), QStringLiteral("USB (Blocked)\n  Blocking processes:\n  mousepad\n"
                                              "    Quit mousepad\n    Force Quit mousepad\n"));
        // mousepad went; xterm (and vim in it) took its place, then the row's status changed.
        menu.setEntries(volume(QStringLiteral("(Blocked)"), QStringLiteral("xterm"), 4300));
        menu.setEntries(volume(QStringLiteral("(Still Blocked)"), QStringLiteral("xterm"), 4300));
        panel.click(QStringLiteral("Force Quit mousepad"));
        settle(); // a command a click runs is queued
        QVERIFY2(done.isEmpty(), qPrintable(done.join(QLatin1Char(','))));
        QCOMPARE(panel.show(), QStringLiteral("USB (Still Blocked)\n  Blocking processes:\n  xterm\n"
                                              "    Quit xterm\n    Force Quit xterm\n"));
        panel.click(QStringLiteral("Force Quit xterm"));
        QTRY_COMPARE(done, QStringList{QStringLiteral("force xterm")});
        // The same program again, but another process: a new row too.
        menu.setEntries(volume(QStringLiteral("(Still Blocked)"), QStringLiteral("xterm"), 4400));
        panel.click(QStringLiteral("Quit xterm"));
        settle();
        QCOMPARE(done, QStringList{QStringLiteral("force xterm")});
    }

    // While a panel shows the menu, hosts fetch again only the rows they are told of (GTK's and
    // Qt's importers one level below the parent named), and the opening itself says whether the
    // rows the panel holds are old: a volume that comes and the holders of another change.
    void anOpenMenuIsToldWhichRowsChanged() {
        QDBusConnection bus = m_bus->connect();
        StatusNotifierItem item(bus);
        item.start();
        DBusMenuExporter& menu = item.menuExporter();
        QStringList volumes{QStringLiteral("Photos")};
        QStringList holders{QStringLiteral("vim")};
        const auto current = [&] {
            return volumesMenu(volumes, holders, QStringLiteral("Quit Tovrin"), [] {});
        };
        // As the tray does: the menu is made again from the state when it opens.
        connect(&menu, &DBusMenuExporter::aboutToShow, this, [&] { menu.setEntries(current()); });
        menu.setEntries(current());
        QDBusConnection panel = m_bus->connect();
        LayoutListener heard;
        QVERIFY(heard.listen(panel, bus));
        const auto aboutToShow = [&](int id) {
            const QList<QVariant> reply = panelCall(panel, bus, QStringLiteral("AboutToShow"), {id});
            return reply.isEmpty() ? QVariant() : reply.first();
        };

        // Rows never fetched are old; once fetched, they are not.
        QCOMPARE(aboutToShow(0), QVariant(true));
        const uint opened = menu.revision();
        int projects = idOf(menu, QStringLiteral("Projects (Blocked)"));
        QCOMPARE(aboutToShow(0), QVariant(false));
        QCOMPARE(aboutToShow(projects), QVariant(false));

        volumes.append(QStringLiteral("Travel 2024"));
        menu.setEntries(current());
        QTRY_COMPARE(heard.updates.size(), 1);
        QCOMPARE(heard.updates.last().second, 0);
        QVERIFY(heard.updates.last().first > opened);
        QCOMPARE(menu.revision(), heard.updates.last().first);
        projects = idOf(menu, QStringLiteral("Projects (Blocked)"));

        holders.append(QStringLiteral("xterm"));
        menu.setEntries(current());
        QTRY_COMPARE(heard.updates.size(), 2);
        QCOMPARE(heard.updates.last().second, projects);
        QVERIFY(heard.updates.last().first > heard.updates.first().first);
        QCOMPARE(aboutToShow(0), QVariant(false));
        const QList<QVariant> group = panelCall(panel, bus, QStringLiteral("AboutToShowGroup"),
                                                {QVariant::fromValue(QList<int>{0, projects, 999})});
        QCOMPARE(group.size(), 2);
        QCOMPARE(qdbus_cast<QList<int>>(group.at(0)), QList<int>{projects});
        QCOMPARE(qdbus_cast<QList<int>>(group.at(1)), QList<int>{999});
        DBusMenuLayoutItem rows;
        menu.GetLayout(projects, 1, {}, rows);
        QCOMPARE(rows.children.size(), 3);
        QCOMPARE(aboutToShow(projects), QVariant(false));

        // A volume went while the menu was closed: the opening rebuilds it and says so.
        volumes.removeFirst();
        QCOMPARE(aboutToShow(0), QVariant(true));
        QTRY_COMPARE(heard.updates.size(), 3);
        QCOMPARE(heard.updates.last().second, 0);
    }

    // GNOME's AppIndicator extension tells of every submenu it opens, nested ones too ("opened",
    // then AboutToShow), and on an answer that its rows are old rebuilds the whole menu, which
    // closes the submenu it was opening: a holder's submenu under its volume opens only if the
    // menu, made again as the tray makes it on each opening, answers no at each level.
    void aNestedSubmenuOpensWithoutARebuild() {
        QDBusConnection bus = m_bus->connect();
        StatusNotifierItem item(bus);
        item.start();
        DBusMenuExporter& menu = item.menuExporter();
        const auto current = [] {
            const QString holder = QStringLiteral("gnome-text-editor");
            return QList<MenuEntry>{
                MenuEntry::submenu(
                    QStringLiteral("Projects (Blocked)"),
                    {MenuEntry::text(QStringLiteral("Blocking processes:")),
                     MenuEntry::submenu(holder, {MenuEntry::command("Quit " + holder, [] {}),
                                                 MenuEntry::command("Force Quit " + holder, [] {})})}),
                MenuEntry::command(QStringLiteral("Quit Tovrin"), [] {})};
        };
        connect(&menu, &DBusMenuExporter::aboutToShow, this, [&] { menu.setEntries(current()); });
        menu.setEntries(current());
        QDBusConnection panel = m_bus->connect();
        const QStringList shape{QStringLiteral("type"), QStringLiteral("children-display")};
        QVERIFY(!panelCall(panel, bus, QStringLiteral("GetLayout"), {0, -1, shape}).isEmpty());
        const uint fetched = menu.revision();
        QList<int> opened{0, idOf(menu, QStringLiteral("Projects (Blocked)")),
                          idOf(menu, QStringLiteral("gnome-text-editor"))};
        for (int id : opened) {
            QVERIFY(id >= 0);
            QDBusMessage event = QDBusMessage::createMethodCall(
                bus.baseService(), StatusNotifierItem::menuPath, QStringLiteral("com.canonical.dbusmenu"),
                QStringLiteral("Event"));
            event << id << QStringLiteral("opened") << QVariant::fromValue(QDBusVariant(0)) << 0u;
            const QDBusPendingCall told = panel.asyncCall(event);
            QVERIFY(QTest::qWaitFor([&] { return told.isFinished(); }) && !told.isError());
            const QList<QVariant> answer = panelCall(panel, bus, QStringLiteral("AboutToShow"), {id});
            QCOMPARE(answer, QList<QVariant>{false});
        }
        QCOMPARE(menu.revision(), fetched);
    }

    // Rows a panel shows stay as it got them until it closes them: GTK keeps a shown menu at the
    // size it opened with. libdbusmenu asks AboutToShowGroup once the menu is shown and never says
    // it closed the root (a click closes it); Qt's importers ask AboutToShow before they show and
    // say "opened" and "closed". A volume comes while the root is shown, a holder while its
    // volume's submenu is.
    void aShownMenuKeepsItsRowsUntilThePanelClosesThem_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("closing");
        QTest::newRow("libdbusmenu, closed by a click") << "libdbusmenu"
                                                        << "click";
        QTest::newRow("libdbusmenu, taken for closed") << "libdbusmenu"
                                                       << "taken";
        QTest::newRow("Qt") << "qt"
                            << "closed";
    }
    void aShownMenuKeepsItsRowsUntilThePanelClosesThem() {
        QFETCH(QString, host);
        QFETCH(QString, closing);
        QDBusConnection bus = m_bus->connect();
        StatusNotifierItem item(bus);
        item.start();
        DBusMenuExporter& menu = item.menuExporter();
        QStringList volumes{QStringLiteral("Photos")};
        QStringList holders{QStringLiteral("vim")};
        int refreshed = 0;
        const auto current = [&] {
            return volumesMenu(volumes, holders, QStringLiteral("Refresh"), [&] { ++refreshed; });
        };
        connect(&menu, &DBusMenuExporter::aboutToShow, this, [&] { menu.setEntries(current()); });
        menu.setEntries(current());
        QDBusConnection panel = m_bus->connect();
        LayoutListener heard;
        QVERIFY(heard.listen(panel, bus));
        const auto event = [&](int id, const QString& name) {
            QDBusMessage message = QDBusMessage::createMethodCall(
                bus.baseService(), StatusNotifierItem::menuPath, QStringLiteral("com.canonical.dbusmenu"),
                QStringLiteral("Event"));
            message.setArguments({id, name, QVariant::fromValue(QDBusVariant(QString())), 0u});
            QDBusPendingCall pending = panel.asyncCall(message);
            QVERIFY(QTest::qWaitFor([&] { return pending.isFinished(); }));
            QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));
        };
        const auto show = [&](int id) {
            if (host == QLatin1String("qt")) {
                QVERIFY(!panelCall(panel, bus, QStringLiteral("AboutToShow"), {id}).isEmpty());
                event(id, QStringLiteral("opened"));
            } else {
                QVERIFY(!panelCall(panel, bus, QStringLiteral("AboutToShowGroup"),
                                   {QVariant::fromValue(QList<int>{id})})
                             .isEmpty());
            }
        };
        const auto rows = [&](int id) {
            const QList<QVariant> reply =
                panelCall(panel, bus, QStringLiteral("GetLayout"), {id, -1, QStringList()});
            if (reply.size() != 2)
                return QStringList{QStringLiteral("no layout")};
            const auto layout = qdbus_cast<DBusMenuLayoutItem>(reply.at(1));
            QStringList labels;
            for (const DBusMenuLayoutItem& row : layout.children)
                labels << row.properties.value(QStringLiteral("label")).toString();
            return labels;
        };
        const QStringList opened{QStringLiteral("Photos (Ready)"), QStringLiteral("Projects (Blocked)"),
                                 QStringLiteral("Refresh")};

        show(0);
        QCOMPARE(rows(0), opened);
        heard.updates.clear();
        volumes.append(QStringLiteral("Travel 2024"));
        menu.setEntries(current());
        settle();
        QVERIFY(heard.updates.isEmpty());
        QCOMPARE(rows(0), opened);
        const int projects = idOf(menu, QStringLiteral("Projects (Blocked)"));
        show(projects);
        QCOMPARE(rows(projects).size(), 2);
        // A submenu that closes while the root stays open brings nothing the root would show.
        holders.append(QStringLiteral("xterm"));
        menu.setEntries(current());
        settle();
        QVERIFY(heard.updates.isEmpty());
        if (host == QLatin1String("qt"))
            event(projects, QStringLiteral("closed"));
        QCOMPARE(rows(projects).size(), 2);
        QVERIFY(heard.updates.isEmpty());

        if (closing == QLatin1String("click"))
            event(idOf(menu, QStringLiteral("Refresh")), QStringLiteral("clicked"));
        else if (closing == QLatin1String("taken"))
            menu.menuClosed();
        else
            event(0, QStringLiteral("closed"));
        QTRY_VERIFY(!heard.updates.isEmpty());
        QCOMPARE(heard.updates.last().first, menu.revision());
        QCOMPARE(rows(0),
                 (QStringList{QStringLiteral("Photos (Ready)"), QStringLiteral("Travel 2024 (Ready)"),
                              QStringLiteral("Projects (Blocked)"), QStringLiteral("Refresh")}));
        QCOMPARE(rows(idOf(menu, QStringLiteral("Projects (Blocked)"))).size(), 3);
        QTRY_COMPARE(refreshed, closing == QLatin1String("click") ? 1 : 0);
        // Closed, the menu follows at once; the next opening starts from it.
        volumes.removeFirst();
        const qsizetype before = heard.updates.size();
        menu.setEntries(current());
        QTRY_COMPARE(heard.updates.size(), before + 1);
        show(0);
        QCOMPARE(rows(0).first(), QStringLiteral("Travel 2024 (Ready)"));
    }

    // GTK's panel says the menu closed only through the display: the last menu window going is
    // the close; a submenu, a tooltip or a framed window going is not.
    void theDisplayTellsWhenThePanelsMenusAreGone() {
        if (const QString missing = VirtualDisplay::unavailableReason(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        VirtualDisplay display;
        QVERIFY2(display.isValid(), qPrintable(display.error()));
        const QByteArray before = qgetenv("DISPLAY");
        qputenv("DISPLAY", display.name().toUtf8());
        X11MenuWatch watch;
        qputenv("DISPLAY", before);
        QVERIFY(watch.isWatching());
        QSignalSpy closed(&watch, &X11MenuWatch::menusClosed);

        xcb_connection_t* panel = xcb_connect(display.name().toUtf8().constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(panel));
        const auto atom = [&](const char* name) {
            auto* reply = xcb_intern_atom_reply(
                panel, xcb_intern_atom(panel, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
            const xcb_atom_t found = reply->atom;
            std::free(reply);
            return found;
        };
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(panel)).data;
        const auto window = [&](const char* type, bool popup) {
            const xcb_window_t id = xcb_generate_id(panel);
            const uint32_t overrideRedirect = popup ? 1 : 0;
            xcb_create_window(panel, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 100, 100, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                              &overrideRedirect);
            const xcb_atom_t typeAtom = atom(type);
            xcb_change_property(panel, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM,
                                32, 1, &typeAtom);
            xcb_map_window(panel, id);
            xcb_flush(panel);
            return id;
        };
        const xcb_window_t menu = window("_NET_WM_WINDOW_TYPE_POPUP_MENU", true);
        const xcb_window_t submenu = window("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", true);
        const xcb_window_t tooltip = window("_NET_WM_WINDOW_TYPE_TOOLTIP", true);
        const xcb_window_t framed = window("_NET_WM_WINDOW_TYPE_POPUP_MENU", false);
        QTRY_VERIFY(watch.menuShown());
        for (xcb_window_t gone : {tooltip, framed, submenu, menu})
            xcb_unmap_window(panel, gone);
        xcb_flush(panel);
        QTRY_COMPARE(closed.size(), 1);
        // The next opening is seen after all that went before it.
        window("_NET_WM_WINDOW_TYPE_POPUP_MENU", true);
        QTRY_VERIFY(watch.menuShown());
        QCOMPARE(closed.size(), 1);
        xcb_disconnect(panel);
        QTRY_COMPARE(closed.size(), 2);
    }

    // The panel rebuilds the menu (closing open submenus) at each new revision: only a change it
    // can see makes one, but the commands are always the current ones.
    void aNewRevisionOnlyWhenTheMenuLooksDifferent() {
        DBusMenuExporter menu;
        // Created before the first setEntries(), so that the first layout's signal is counted too.
        QSignalSpy updated(&menu, &DBusMenuExporter::LayoutUpdated);
        int which = 0;
        menu.setEntries({MenuEntry::command(QStringLiteral("Eject"), [&] { which = 1; })});
        const uint first = menu.revision();
        menu.setEntries({MenuEntry::command(QStringLiteral("Eject"), [&] { which = 2; })});
        // Label and state are unchanged and only the command differs, which a panel cannot see.
        QCOMPARE(menu.revision(), first);
        // Id 1 is the only entry. The click has to run the second command, though no revision
        // announced it.
        menu.Event(1, QStringLiteral("clicked"), QDBusVariant(QString()), 0);
        QTRY_COMPARE(which, 2);
        menu.setEntries({MenuEntry::command(QStringLiteral("Eject (Blocked)"), [] {})});
        QCOMPARE(menu.revision(), first + 1);
        // Three calls to setEntries() but two signals: the one that only swapped the command
        // stayed silent.
        QCOMPARE(updated.size(), 2);
        // The signal's first argument is the revision, which has to agree with what revision()
        // returns.
        QCOMPARE(updated.last().at(0).toUInt(), first + 1);
    }
};

QTEST_MAIN(StatusNotifierItemTest)
#include "StatusNotifierItemTest.moc"
