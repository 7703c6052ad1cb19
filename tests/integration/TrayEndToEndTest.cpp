#include "support/PathCodec.h"

#include "DesktopUser.h"
#include "LoopVolume.h"
#include "MockNotifications.h"
#include "PrivateSessionBus.h"
#include "PrivateSystemBus.h"
#include "VirtualDisplay.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace tovrin;
using namespace tovrin::test;

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString G = QStringLiteral("\U0001F7E2");
const QString R = QStringLiteral("\U0001F534");

struct MenuItem {
    int id = 0;
    QString label;
    bool enabled = true;
};

// The items of a com.canonical.dbusmenu layout as gdbus prints it, in document order.
QList<MenuItem> parseLayout(const QByteArray& printed) {
    static const QRegularExpression item(QStringLiteral(R"(\((\d+), \{([^{}]*)\})"));
    static const QRegularExpression label(QStringLiteral(R"('label': <'([^']*)'>)"));
    QList<MenuItem> items;
    auto it = item.globalMatch(QString::fromUtf8(printed));
    while (it.hasNext()) {
        const auto m = it.next();
        const QString properties = m.captured(2);
        items.append({m.captured(1).toInt(), label.match(properties).captured(1),
                      !properties.contains(QStringLiteral("'enabled': <false>"))});
    }
    return items;
}

// The tray's menu as a panel reaches it: the item the program registered with the watcher, its
// layout over com.canonical.dbusmenu, and clicks on its entries.
struct TrayMenu {
    explicit TrayMenu(const PrivateBus& bus) : bus(bus) {}

    // Waits for the program to register its item (the watcher's calls cleared before it started).
    bool connect() {
        QByteArray calls;
        QDeadlineTimer deadline(30000);
        while (!(calls = bus.call(kWatcher, QStringLiteral("/StatusNotifierWatcher"),
                                  QStringLiteral("org.freedesktop.DBus.Mock.GetCalls")))
                    .contains("RegisterStatusNotifierItem")) {
            if (deadline.hasExpired()) {
                error = QStringLiteral("no item was registered");
                return false;
            }
            QTest::qWait(100);
        }
        service = QRegularExpression(QStringLiteral(R"('RegisterStatusNotifierItem', \[<'([^']+)'>)"))
                      .match(QString::fromUtf8(calls))
                      .captured(1);
        menuPath = QRegularExpression(QStringLiteral(R"(<objectpath '([^']+)'>)"))
                       .match(QString::fromUtf8(
                           bus.call(service, QStringLiteral("/StatusNotifierItem"),
                                    QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                    {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")})))
                       .captured(1);
        error = QString::fromUtf8(calls);
        return !service.isEmpty() && !menuPath.isEmpty();
    }
    QList<MenuItem> layout() const {
        return parseLayout(bus.call(service, menuPath, QStringLiteral("com.canonical.dbusmenu.GetLayout"),
                                    {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("[]")}));
    }
    std::optional<MenuItem> find(const QString& label) const {
        for (const auto& item : layout()) {
            if (item.label == label)
                return item;
        }
        return std::nullopt;
    }
    bool click(int id) const {
        return !bus.call(service, menuPath, QStringLiteral("com.canonical.dbusmenu.Event"),
                         {QString::number(id), QStringLiteral("'clicked'"), QStringLiteral("<''>"),
                          QStringLiteral("0")})
                    .isNull();
    }

    const PrivateBus& bus;
    QString service;
    QString menuPath;
    QString error;
};

// A drive that takes its data slowly: the kernel's block I/O throttle on this test's own loop
// device, set at the root of the blkio hierarchy (the flusher threads that write cached data out
// belong to no other), and lifted again when this goes.
class SlowWrites {
public:
    static constexpr const char* limits = "/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device";

    SlowWrites(const QString& device, quint64 bytesPerSecond) {
        QFile number(QStringLiteral("/sys/class/block/%1/dev").arg(device.section(QLatin1Char('/'), -1)));
        if (number.open(QIODevice::ReadOnly))
            m_device = number.readAll().trimmed();
        if (!m_device.isEmpty() && limit(bytesPerSecond))
            m_limited = true;
    }
    ~SlowWrites() {
        if (m_limited)
            limit(0);
    }
    bool isValid() const { return m_limited; }

private:
    bool limit(quint64 bytesPerSecond) {
        QFile file(QString::fromLatin1(limits));
        const QByteArray rule = m_device + ' ' + QByteArray::number(bytesPerSecond) + '\n';
        return file.open(QIODevice::WriteOnly) && file.write(rule) == rule.size() && file.flush();
    }
    QByteArray m_device;
    bool m_limited = false;
};

// The megabytes left of each "… [about ]N MB left" in `texts`.
QList<double> megabytesLeft(const QStringList& texts) {
    static const QRegularExpression figure(
        QStringLiteral("^Writing cached data… (?:about )?([0-9.]+) (kB|MB|GB) left"));
    QList<double> left;
    for (const QString& text : texts) {
        const QRegularExpressionMatch m = figure.match(text);
        if (!m.hasMatch())
            return {};
        const double scale = m.captured(2) == QLatin1String("kB")   ? 0.001
                             : m.captured(2) == QLatin1String("GB") ? 1000
                                                                    : 1;
        left.append(m.captured(1).toDouble() * scale);
    }
    return left;
}

} // namespace

// The real program in a tray: an X server, a session bus with a StatusNotifierWatcher and a
// notification server, a real loop volume held by a real process. The menu is read and clicked
// over D-Bus the way a desktop panel does.
class TrayEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        for (const QString& why : {PrivateSessionBus::unavailableReason(),
                                   VirtualDisplay::unavailableReason(), LoopVolume::unavailableReason()}) {
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
        QVERIFY(m_dir.isValid());
        m_display = std::make_unique<VirtualDisplay>();
        QVERIFY2(m_display->isValid(), qPrintable(m_display->error()));
        m_bus = std::make_unique<PrivateSessionBus>(m_dir.path());
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
        QVERIFY2(m_bus->startMock(QStringLiteral("org.freedesktop.Notifications"),
                                  {QStringLiteral("-t"), QStringLiteral("notification_daemon")}),
                 qPrintable(m_bus->error()));
        QVERIFY2(m_bus->startMock(kWatcher, {kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher}),
                 qPrintable(m_bus->error()));
        // What a panel's watcher offers, in place before the program looks for it.
        QVERIFY(!watcher(QStringLiteral("org.freedesktop.DBus.Mock.AddProperties"),
                         {kWatcher,
                          QStringLiteral("{'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': "
                                         "<0>, 'RegisteredStatusNotifierItems': <@as []>}")})
                     .isNull());
        QVERIFY(!watcher(QStringLiteral("org.freedesktop.DBus.Mock.AddMethod"),
                         {kWatcher, QStringLiteral("RegisterStatusNotifierItem"), QStringLiteral("s"),
                          QString(), QString()})
                     .isNull());
    }

    void menuOverDBusListsAndEjectsARealVolume() {
        // The label's underscore must reach the panel doubled, or it shows as a shortcut mark.
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/Tray Disk",
                        QStringLiteral("Tray_Disk"));
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        const QString holderName = QStringLiteral("tovrin-trayhold");
        QProcess holder;
        QVERIFY(startHolder(holder, holderName, path));

        QVERIFY(!watcher(QStringLiteral("org.freedesktop.DBus.Mock.ClearCalls")).isNull());
        QProcess app;
        startApp(app);
        const auto cleanup = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
            stopApp(app);
        });

        TrayMenu menu(*m_bus);
        QVERIFY2(menu.connect(), qPrintable(menu.error));

        // The volume, blocked, with its holder and the holder's commands beneath it.
        const QString blocked = R + QStringLiteral(" Tray__Disk (Blocked)");
        QTRY_VERIFY_WITH_TIMEOUT(menu.find(blocked) && menu.find(QStringLiteral("Quit ") + holderName),
                                 30000);
        // Other volumes of the machine may be listed too: look below this one's row.
        QStringList labels;
        for (const auto& item : menu.layout())
            labels << item.label;
        const qsizetype row = labels.indexOf(blocked);
        QCOMPARE(labels.mid(row + 1, 2), (QStringList{QStringLiteral("Blocking processes:"), holderName}));
        // It works in the volume's top folder: the row names that.
        QVERIFY2(labels.value(row + 3).startsWith(QStringLiteral("Uses /")),
                 qPrintable(labels.value(row + 3)));
        QCOMPARE(labels.mid(row + 4, 2), (QStringList{QStringLiteral("Quit ") + holderName,
                                                      QStringLiteral("Force Quit ") + holderName}));
        QVERIFY(menu.find(QStringLiteral("Eject All")));

        // The holder quits behind the program's back; "Refresh" finds the volume free.
        holder.kill();
        QVERIFY(holder.waitForFinished());
        const auto refresh = menu.find(QStringLiteral("Refresh"));
        QVERIFY(refresh);
        QVERIFY(menu.click(refresh->id));
        const QString ready = G + QStringLiteral(" Tray__Disk (Ready)");
        QTRY_VERIFY_WITH_TIMEOUT(menu.find(ready), 30000);
        QVERIFY(!menu.find(QStringLiteral("Quit ") + holderName));

        // Choosing the volume ejects it for real and says so.
        QVERIFY(menu.click(menu.find(ready)->id));
        QTRY_VERIFY_WITH_TIMEOUT(!isMountedAt(path), 30000);
        loop.markUnmounted();
        QTRY_VERIFY_WITH_TIMEOUT(notifications().contains("Tray_Disk was safely ejected"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!menu.find(ready), 10000);
        QCOMPARE(app.state(), QProcess::Running);
        // `tovrin` became the tray program, which has not loaded the network library: no update
        // check has run.
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(app.processId())),
                 QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin-tray"));
        QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6Widgets"));
        QVERIFY(!mapped.contains("libQt6Network"));

        // Starting it again hands over to the running program, which opens its drives window.
        QProcess again;
        startApp(again, QStringLiteral("tovrin-again.log"));
        QVERIFY(again.waitForFinished(15000));
        QCOMPARE(again.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(windowsNamed(QStringLiteral("^Tovrin$")) == 1, 10000);
        QCOMPARE(app.state(), QProcess::Running);

        // "Quit Tovrin" ends the program normally.
        const auto quit = menu.find(QStringLiteral("Quit Tovrin"));
        QVERIFY(quit);
        QVERIFY(menu.click(quit->id));
        QVERIFY(app.waitForFinished(10000));
        QFile log(m_dir.filePath(QStringLiteral("tovrin.log")));
        QVERIFY2(app.exitStatus() == QProcess::NormalExit && app.exitCode() == 0,
                 log.open(QIODevice::ReadOnly) ? log.readAll().right(6000).constData() : "no log");
    }

    void aDesktopUserQuitsRootsHolderAndEjects() {
        // A user without administrator rights, a stick held by a program of root's: seen and quit
        // through the holder service, ejected through udisks.
        for (const QString& why :
             {PrivateSystemBus::realPolkitUnavailableReason(), PrivateSystemBus::unavailableReason(true)}) {
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
        const DesktopUser user = DesktopUser::desktop();
        // The buses' sockets live in the test's folder: open to the user, and to polkitd, which
        // leaves root for a user of its own.
        QFile::setPermissions(m_dir.path(), QFile::permissions(m_dir.path()) | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        const QString systemDir = m_dir.filePath(QStringLiteral("system-bus"));
        QVERIFY(QDir().mkpath(systemDir));
        PrivateSystemBus system(systemDir, holderServiceBusPolicy(true));
        QVERIFY2(system.isValid(), qPrintable(system.error()));
        QVERIFY2(system.startRealPolkit(holderServiceActions(), desktopUserRules(QStringLiteral("YES"))),
                 qPrintable(system.error()));
        QVERIFY2(system.startUdev(), qPrintable(system.error()));
        QVERIFY2(system.startUdisks(), qPrintable(system.error()));
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/Root Held",
                        QStringLiteral("Root_Held"));
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        const QString device = loop.device().section(QLatin1Char('/'), -1);
        QVERIFY2(system.announce(device), qPrintable(system.error()));
        const auto forget = qScopeGuard([&] { system.forget(device); });
        const QString holderName = QStringLiteral("tovrin-roothold");
        QProcess holder;
        QVERIFY(startHolder(holder, holderName, path));

        QVERIFY(!watcher(QStringLiteral("org.freedesktop.DBus.Mock.ClearCalls")).isNull());
        QProcess app;
        startApp(app, QStringLiteral("tovrin-desktop-user.log"), nullptr, &user, &system);
        const auto cleanup = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished();
            stopApp(app);
        });
        TrayMenu menu(*m_bus);
        QVERIFY2(menu.connect(), qPrintable(menu.error));

        // Blocked, root's program named with its user, and quit as administrator.
        const QString blocked = R + QStringLiteral(" Root__Held (Blocked)");
        const QString quit = QStringLiteral("Quit %1 as Administrator…").arg(holderName);
        QTRY_VERIFY_WITH_TIMEOUT(menu.find(blocked) && menu.find(quit), 30000);
        QVERIFY(menu.find(QStringLiteral("%1 (User root)").arg(holderName)));
        // Every holder is visible: no permission warning.
        QVERIFY(!menu.find(QStringLiteral("Permission to See Open Files Needed")));
        QVERIFY(menu.click(menu.find(quit)->id));
        QVERIFY(holder.waitForFinished(30000));

        const QString ready = G + QStringLiteral(" Root__Held (Ready)");
        QTRY_VERIFY_WITH_TIMEOUT(menu.find(ready), 30000);
        QVERIFY(menu.click(menu.find(ready)->id));
        QTRY_VERIFY_WITH_TIMEOUT(!isMountedAt(path), 30000);
        loop.markUnmounted();
        QTRY_VERIFY_WITH_TIMEOUT(notifications().contains("Root_Held was safely ejected"), 10000);
        QCOMPARE(app.state(), QProcess::Running);
    }

    // A drive that takes its cached data slowly (5 MB/s): while the eject writes it out, the
    // volume's row and one notice say how much is left, the notice updated in place as it falls,
    // until the eject's own notice takes its place; or, when the program quits meanwhile, until it
    // quits.
    void aSlowWriteOutIsShownUntilTheEjectEnds_data() {
        QTest::addColumn<bool>("quits");
        QTest::newRow("written out and ejected") << false;
        QTest::newRow("the program quits meanwhile") << true;
    }

    void aSlowWriteOutIsShownUntilTheEjectEnds() {
        QFETCH(bool, quits);
        if (!QFileInfo(QString::fromLatin1(SlowWrites::limits)).isWritable())
            QSKIP("no block I/O throttle (cgroup v1 blkio) to make a drive slow with");
        // The drive's own count of what is left (the system's is shared with every other writer)
        // is read from debugfs, mounted in the test's own mount namespace only.
        if (!qEnvironmentVariableIsSet("TOVRIN_ISOLATED"))
            QSKIP("needs a mount namespace of its own");
        const QString debug = QStringLiteral("/sys/kernel/debug");
        QVERIFY(!runSetupCommand(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("debugfs"),
                                                           QStringLiteral("debugfs"), debug})
                     .isNull());
        const auto unmountDebug = qScopeGuard([&] { runSetupCommand(QStringLiteral("umount"), {debug}); });
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/Slow Stick", QStringLiteral("Slow"),
                        96);
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        const SlowWrites slow(loop.device(), 5 * 1000 * 1000);
        QVERIFY(slow.isValid());

        QVERIFY(!watcher(QStringLiteral("org.freedesktop.DBus.Mock.ClearCalls")).isNull());
        QVERIFY(!m_bus
                     ->call(QStringLiteral("org.freedesktop.Notifications"),
                            QStringLiteral("/org/freedesktop/Notifications"),
                            QStringLiteral("org.freedesktop.DBus.Mock.ClearCalls"))
                     .isNull());
        QProcess app;
        startApp(app, QStringLiteral("tovrin-slow.log"));
        const auto cleanup = qScopeGuard([&] { stopApp(app); });
        TrayMenu menu(*m_bus);
        QVERIFY2(menu.connect(), qPrintable(menu.error));
        const QString ready = G + QStringLiteral(" Slow (Ready)");
        QTRY_VERIFY_WITH_TIMEOUT(menu.find(ready), 30000);
        // Written just before the eject, so that the kernel has not started on it by itself.
        {
            QFile file(path + QStringLiteral("/cached.bin"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(QByteArray(30 * 1000 * 1000, 'x')), qint64(30 * 1000 * 1000));
        }
        QVERIFY(menu.click(menu.find(ready)->id));

        // The row while it writes.
        const QString writingRow = QStringLiteral(" Slow (Writing cached data… ");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<MenuItem> items = menu.layout();
                return std::any_of(items.cbegin(), items.cend(), [&writingRow](const MenuItem& item) {
                    return item.label.contains(writingRow) && item.label.contains(QStringLiteral(" left"));
                });
            }(),
            30000);
        QDBusConnection bus = m_bus->connect();
        if (quits) {
            // Once the notice has its number (the first update carries it), the program quits.
            QTRY_VERIFY_WITH_TIMEOUT(notifyCalls(bus).size() >= 2, 30000);
            const uint shown = notifyCalls(bus).at(1).replacesId;
            QVERIFY(shown != 0);
            const auto quit = menu.find(QStringLiteral("Quit Tovrin"));
            QVERIFY(quit);
            QVERIFY(menu.click(quit->id));
            QVERIFY(app.waitForFinished(30000));
            QCOMPARE(app.exitStatus(), QProcess::NormalExit);
            QCOMPARE(app.exitCode(), 0);
            QTRY_COMPARE(closeCalls(bus), QList<uint>{shown});
            for (const NotifyCall& call : notifyCalls(bus))
                QCOMPARE(call.summary, QStringLiteral("Ejecting Slow"));
            return;
        }
        const auto ended = [&bus] {
            const QList<NotifyCall> calls = notifyCalls(bus);
            return !calls.isEmpty() && calls.last().body == QLatin1String("Slow was safely ejected");
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(), 60000);
        QVERIFY(!isMountedAt(path));
        loop.markUnmounted();

        const QList<NotifyCall> calls = notifyCalls(bus);
        const QList<NotifyCall> writing = calls.mid(0, calls.size() - 1);
        QVERIFY2(writing.size() >= 2, qPrintable(QString::number(writing.size())));
        QStringList bodies;
        for (const NotifyCall& call : writing) {
            QCOMPARE(call.summary, QStringLiteral("Ejecting Slow"));
            QCOMPARE(call.expireTimeout, 0);
            QCOMPARE(call.hints.value(QStringLiteral("transient")), QVariant(true));
            bodies.append(call.body);
        }
        const QList<double> left = megabytesLeft(bodies);
        QVERIFY2(left.size() == bodies.size() && std::is_sorted(left.crbegin(), left.crend()) &&
                     left.last() < left.first(),
                 qPrintable(bodies.join(QStringLiteral(" / "))));
        QVERIFY2(!bodies.first().contains(QStringLiteral("about")), qPrintable(bodies.first()));
        // One notice: the first numbered by the server, every later one, the end included, in its place.
        const uint shown = writing.value(1).replacesId;
        QVERIFY(shown != 0);
        QCOMPARE(writing.first().replacesId, 0u);
        for (const NotifyCall& call : calls.mid(1))
            QCOMPARE(call.replacesId, shown);
        QCOMPARE(calls.last().summary, QStringLiteral("Volume Ejected"));
        QCOMPARE(calls.last().expireTimeout, -1);
        QVERIFY(closeCalls(bus).isEmpty());
        QCOMPARE(app.state(), QProcess::Running);
    }

    void withoutATrayTheMenuIsAWindow() {
        // A session bus without a StatusNotifierWatcher, a display without an XEmbed tray: as on a
        // desktop whose panel shows no tray icons (GNOME without its extension).
        const QString dir = m_dir.filePath(QStringLiteral("no-tray"));
        QVERIFY(QDir().mkpath(dir));
        PrivateSessionBus bus(dir);
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QProcess app;
        startApp(app, QStringLiteral("tovrin-no-tray.log"), &bus);
        const auto cleanup = qScopeGuard([&] { stopApp(app); });
        QTRY_COMPARE_WITH_TIMEOUT(windowsNamed(QStringLiteral("^Tovrin$")), 1, 30000);
        QCOMPARE(app.state(), QProcess::Running);
        QFile log(m_dir.filePath(QStringLiteral("tovrin-no-tray.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("no tray icons; the menu is in a window"));
    }

private:
    // A `sleep` working in `folder`, under a name of its own: other volumes on the machine may well
    // be held by a "sleep".
    bool startHolder(QProcess& holder, const QString& name, const QString& folder) {
        if (!QFile::link(QStringLiteral("/bin/sleep"), m_dir.filePath(name)))
            return false;
        holder.setWorkingDirectory(folder);
        holder.start(m_dir.filePath(name), {QStringLiteral("600")});
        return holder.waitForStarted();
    }

    // As root, or as `user` with a home of its own and `systemBus` as the system bus.
    void startApp(QProcess& app, const QString& log = QStringLiteral("tovrin.log"), PrivateBus* bus = nullptr,
                  const DesktopUser* user = nullptr, const PrivateBus* systemBus = nullptr) {
        QProcessEnvironment env = (bus ? bus : m_bus.get())->environment();
        env.insert(QStringLiteral("DISPLAY"), m_display->name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QString home = user ? m_dir.filePath(QStringLiteral("home-") + user->name) : m_dir.path();
        QDir().mkpath(home + QStringLiteral("/config"));
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        const QString runtime = home + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        if (systemBus)
            env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus->address());
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setStandardOutputFile(m_dir.filePath(log));
        const QString program = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");
        if (user) {
            QProcess::execute(QStringLiteral("chown"),
                              {QStringLiteral("-R"), user->name + QLatin1Char(':') + user->group, home});
            app.start(QStringLiteral("setpriv"), user->setpriv() << program);
        } else {
            app.start(program, {});
        }
        QVERIFY(app.waitForStarted());
    }

    void stopApp(QProcess& app) {
        app.terminate();
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished();
        }
    }

    // Shown windows of the display whose title matches `pattern`; -1 when xdotool did not answer.
    int windowsNamed(const QString& pattern) const {
        QProcess xdotool;
        QProcessEnvironment env;
        env.insert(QStringLiteral("DISPLAY"), m_display->name());
        xdotool.setProcessEnvironment(env);
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--name"), pattern});
        if (!xdotool.waitForFinished(10000))
            return -1;
        return int(xdotool.readAllStandardOutput().split('\n').count() - 1);
    }

    QByteArray watcher(const QString& method, const QStringList& arguments = {}) const {
        return m_bus->call(kWatcher, QStringLiteral("/StatusNotifierWatcher"), method, arguments);
    }
    QByteArray notifications() const { return notifications(*m_bus); }
    static QByteArray notifications(const PrivateBus& bus) {
        return bus.call(QStringLiteral("org.freedesktop.Notifications"),
                        QStringLiteral("/org/freedesktop/Notifications"),
                        QStringLiteral("org.freedesktop.DBus.Mock.GetCalls"));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<VirtualDisplay> m_display;
    std::unique_ptr<PrivateSessionBus> m_bus;
};

QTEST_GUILESS_MAIN(TrayEndToEndTest)
#include "TrayEndToEndTest.moc"
