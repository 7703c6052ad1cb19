#include "platform/KernelHoldRelease.h"
#include "app/Services.h"
#include "app/TovrinApp.h"
#include "desktop/DesktopLinks.h"
#include "ejection/EjectAllEnvironment.h"
#include "ejection/EjectionControllerRegistry.h"
#include "ejection/VolumeEjectionController.h"
#include "platform/Desktop.h"
#include "prompts/DecliningPromptPresenter.h"
#include "support/PathCodec.h"
#include "volumes/VolumeMonitor.h"

#include "ChoosingPresenter.h"
#include "EventLoopWaits.h"
#include "LoopVolume.h"
#include "Require.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// ext4 keeps times to the nanosecond from this size on (larger inodes): what tells a swap file from
// one made in the same second under the same inode number. The image is sparse.
constexpr int kTimesInNanoseconds = 600;

// Real ejects and looks take what a loaded machine gives them: this only bounds one that never ends.
bool eventually(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 60000);
}

bool writeZeros(const QString& path, int mebibytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(1024 * 1024, '\0');
    for (int i = 0; i < mebibytes; ++i) {
        if (file.write(block) != block.size())
            return false;
    }
    return file.flush() && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString swaps() {
    QFile file(QStringLiteral("/proc/swaps"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString backingFile(const QString& device) {
    QFile file(QStringLiteral("/sys/block/%1/loop/backing_file").arg(device.section(QLatin1Char('/'), -1)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// A hold the kernel keeps on a file of the volume, made and taken down the way a person would:
// a loop device attached to an image, or a swap file swapped on. `renew` puts another file in its
// place, under the same name (and the same loop device).
struct FileHold {
    QString kind;
    QString file;
    QString device; // loop

    bool make() {
        if (!writeZeros(file, 4))
            return false;
        if (kind == QLatin1String("swap"))
            return !runSetupCommand(QStringLiteral("mkswap"), {file}).isNull() &&
                   !runSetupCommand(QStringLiteral("swapon"), {file}).isNull();
        const QStringList arguments = device.isEmpty()
                                          ? QStringList{QStringLiteral("-f"), QStringLiteral("--show"), file}
                                          : QStringList{device, file};
        const QByteArray attached = runSetupCommand(QStringLiteral("losetup"), arguments);
        if (device.isEmpty())
            device = QString::fromUtf8(attached).trimmed();
        return !attached.isNull() && !device.isEmpty();
    }
    void takeDown() {
        if (kind == QLatin1String("swap")) {
            runSetupCommand(QStringLiteral("swapoff"), {file});
        } else if (isHeld()) {
            runSetupCommand(QStringLiteral("losetup"), {QStringLiteral("-d"), device});
        }
    }
    bool renew() {
        takeDown();
        // A loop device someone still has open (udev's probe, the tray's look) is detached only
        // once they close it: until then it cannot be attached again.
        return QFile::remove(file) && eventually([this] { return make(); });
    }
    bool isHeld() const {
        if (kind == QLatin1String("swap"))
            return swaps().contains(QString(file).replace(QLatin1Char(' '), QStringLiteral("\\040")) +
                                    QLatin1Char(' ')); // the kernel's escape of a space
        return !device.isEmpty() && backingFile(device) == file;
    }
    QString command() const {
        return kind == QLatin1String("swap") ? QStringLiteral("Turn Off Swap File")
                                             : QStringLiteral("Detach Loop Device ") + device;
    }
};

// The tray's application on the real services, as root, with every question declined but the
// offers of a refused eject, which `presenter` answers.
struct RealTray {
    std::shared_ptr<ChoosingPresenter> presenter = std::make_shared<ChoosingPresenter>();
    Services services{{ToolPaths::fromEnvironment(),
                       [presenter = presenter](Desktop&, Processes&) { return presenter; }, true,
                       makeDesktopLinks}};
    QSettings defaults;
    std::unique_ptr<TovrinApp> app;

    explicit RealTray(const QString& settingsFile) : defaults(settingsFile, QSettings::IniFormat) {
        TovrinApp::Services wired{services.desktop(),
                                  services.fileSystems(),
                                  services.volumeMonitor(),
                                  services.permissionChecker(),
                                  services.updates(),
                                  services.registry(),
                                  services.terminator(),
                                  EjectAllEnvironment::live(services.registry(), services.volumeMonitor(),
                                                            services.fileSystems(),
                                                            std::make_shared<DecliningPromptPresenter>()),
                                  defaults};
        wired.holdRelease = &services.kernelHoldRelease();
        app = std::make_unique<TovrinApp>(std::move(wired));
    }

    // The submenu of the volume named `name`, as it is now.
    QList<MenuEntry> rowsOf(const QString& name) {
        for (const MenuEntry& entry : app->menu()) {
            if (entry.title.contains(QLatin1Char(' ') + name + QStringLiteral(" (")))
                return entry.children;
        }
        return {};
    }
    QString describe(const QString& name) { return MenuEntry::describe(rowsOf(name)); }
    // Runs the command of `name`'s submenu whose title ends with `command`.
    bool choose(const QString& name, const QString& command) {
        for (const MenuEntry& entry : rowsOf(name)) {
            if (entry.kind == MenuEntry::Kind::command && entry.title.endsWith(command) && entry.enabled) {
                entry.action();
                return true;
            }
        }
        return false;
    }
    // Runs `command` of the volume at `path`'s flow and waits for the flow to end: a flow outlives
    // its menu, never the services it uses.
    bool runFlow(const QString& path, const std::function<void()>& command) {
        const QList<Volume>& volumes = app->volumes();
        const auto volume =
            std::find_if(volumes.cbegin(), volumes.cend(), [&](const Volume& v) { return v.path == path; });
        if (volume == volumes.cend())
            return false;
        const auto flow = services.registry().controller(*volume);
        QSignalSpy ejecting(flow.get(), &VolumeEjectionController::isEjectingChanged);
        command();
        return eventually([&] { return ejecting.count() == 2; });
    }
    // Looks again, as opening the menu does, and waits for the answer.
    void lookAgain() { QCoro::waitFor(app->refresh()); }
};

// A stick with a hold of `kind` on a file of it, and the tray, which shows the hold once ready().
struct HeldStick {
    QTemporaryDir dir;
    LoopVolume stick{dir.path(), QFile::encodeName(dir.path()) + "/Held Stick", QStringLiteral("Held"),
                     kTimesInNanoseconds};
    QString path = decodePath(stick.mountPath());
    FileHold hold;
    std::unique_ptr<RealTray> tray;

    explicit HeldStick(const QString& kind) : hold{kind, path + QStringLiteral("/it's held"), {}} {}
    // Before the tray goes: a swap file left on would keep the stick beyond the test.
    ~HeldStick() { hold.takeDown(); }

    // Every look under way has ended: the menu shows the hold as it is now.
    bool ready() {
        if (!stick.isValid() || !hold.make())
            return false;
        tray = std::make_unique<RealTray>(dir.filePath(QStringLiteral("settings.ini")));
        return eventually([&] { return tray->describe(QStringLiteral("Held")).contains(hold.command()); }) &&
               drain();
    }
};

void addHoldKinds() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("loop device") << QStringLiteral("loop");
    QTest::newRow("swap file") << QStringLiteral("swap");
}

} // namespace

// What the kernel keeps on a real volume, let go of from the menu where it is shown, as root: the
// release acts only on the hold as it was shown, and then the volume ejects.
class KernelHoldReleaseTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("TOVRIN_DISKUTIL", TOVRIN_BINARY_DIR "/src/tovrin-diskutil");
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    void rootReleasesTheHoldShownAndThenEjects_data() { addHoldKinds(); }
    void rootReleasesTheHoldShownAndThenEjects() {
        QFETCH(QString, kind);
        REQUIRE_REAL_VOLUMES();
        if (qEnvironmentVariableIsEmpty("TOVRIN_ISOLATED"))
            QSKIP("releases and ejects only in a namespace of its own");
        HeldStick held(kind);
        QVERIFY2(held.ready(), qPrintable(held.stick.error()));
        RealTray& tray = *held.tray;
        FileHold& hold = held.hold;
        const QString shown = tray.describe(QStringLiteral("Held"));
        // Another file in its place since the menu showed it: nothing is let go of.
        QVERIFY(hold.renew());
        QCOMPARE(tray.describe(QStringLiteral("Held")), shown);
        QVERIFY(tray.choose(QStringLiteral("Held"), hold.command()));
        QVERIFY(tray.describe(QStringLiteral("Held")).contains(QStringLiteral("-    ") + hold.command()));
        QVERIFY(eventually([&] {
            return tray.describe(QStringLiteral("Held")).contains(QStringLiteral("+    ") + hold.command());
        }));
        QVERIFY2(hold.isHeld(), qPrintable(tray.describe(QStringLiteral("Held"))));

        // The menu now shows the new one, and letting go of it frees the stick.
        tray.lookAgain();
        QVERIFY(tray.choose(QStringLiteral("Held"), hold.command()));
        QVERIFY(eventually([&] { return !hold.isHeld(); }));
        QVERIFY(eventually([&] { return tray.describe(QStringLiteral("Held")).isEmpty(); }));
        const MenuEntry row = tray.app->menu().constFirst();
        QVERIFY2(row.title.endsWith(QStringLiteral("Held (Ready)")), qPrintable(row.title));
        QVERIFY(tray.runFlow(held.path, row.action));
        QVERIFY(!isMountedAt(held.path));
        held.stick.markUnmounted();
    }

    // A plain eject refused for the hold offers its release in the alert: another file in its place
    // meanwhile is not let go of, and the alert says so; the hold offered then is, and the eject
    // goes through.
    void theRefusalsAlertReleasesTheHoldItNamed_data() { addHoldKinds(); }
    void theRefusalsAlertReleasesTheHoldItNamed() {
        QFETCH(QString, kind);
        REQUIRE_REAL_VOLUMES();
        if (qEnvironmentVariableIsEmpty("TOVRIN_ISOLATED"))
            QSKIP("releases and ejects only in a namespace of its own");
        HeldStick held(kind);
        QVERIFY2(held.ready(), qPrintable(held.stick.error()));
        RealTray& tray = *held.tray;
        ChoosingPresenter& presenter = *tray.presenter;
        const auto eject = [&] { QVERIFY(tray.choose(QStringLiteral("Held"), QStringLiteral("Eject"))); };
        presenter.choose = held.hold.command();
        presenter.beforeChoosing = [&] { QVERIFY(held.hold.renew()); };
        QVERIFY(tray.runFlow(held.path, eject));
        QCOMPARE(presenter.offers, QList<QStringList>{{held.hold.command()}});
        QCOMPARE(presenter.failures.size(), 1);
        QVERIFY2(presenter.failures.constFirst().contains(QStringLiteral(" was not released: ")),
                 qPrintable(presenter.failures.constFirst()));
        QVERIFY(held.hold.isHeld());
        QVERIFY(isMountedAt(held.path));

        QVERIFY(tray.runFlow(held.path, eject));
        QCOMPARE(presenter.offers.size(), 2);
        QCOMPARE(presenter.failures.size(), 1);
        QVERIFY(!held.hold.isHeld());
        QVERIFY(!isMountedAt(held.path));
        held.stick.markUnmounted();
    }

    // A volume mounted inside another is ejected first, through its own eject, then the outer one;
    // a mount inside that is no volume of its own is never touched: only the advice is shown, and
    // the outer volume stays.
    // So too from the alert of the outer one's refused eject.
    void aNestedVolumeGoesFirstAndOtherMountsAreLeftAlone_data() {
        QTest::addColumn<bool>("withTmpfs");
        QTest::addColumn<bool>("fromTheAlert");
        QTest::newRow("nested volume") << false << false;
        QTest::newRow("nested volume and a tmpfs") << true << false;
        QTest::newRow("nested volume, from the alert") << false << true;
        QTest::newRow("nested volume and a tmpfs, from the alert") << true << true;
    }
    void aNestedVolumeGoesFirstAndOtherMountsAreLeftAlone() {
        QFETCH(bool, withTmpfs);
        QFETCH(bool, fromTheAlert);
        REQUIRE_REAL_VOLUMES();
        if (qEnvironmentVariableIsEmpty("TOVRIN_ISOLATED"))
            QSKIP("ejects only in a namespace of its own");
        QTemporaryDir dir;
        LoopVolume outer(dir.path(), QFile::encodeName(dir.path()) + "/Outer", QStringLiteral("Outer"));
        QVERIFY2(outer.isValid(), qPrintable(outer.error()));
        const QString outerPath = decodePath(outer.mountPath());
        LoopVolume inner(dir.path(), outer.mountPath() + "/Inner", QStringLiteral("Inner"));
        QVERIFY2(inner.isValid(), qPrintable(inner.error()));
        const QString innerPath = decodePath(inner.mountPath());
        const QString tmp = outerPath + QStringLiteral("/tmp");
        if (withTmpfs) {
            QVERIFY(QDir().mkpath(tmp));
            QVERIFY(!runSetupCommand(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                               QStringLiteral("scratch"), tmp})
                         .isNull());
        }
        const auto unmountTmp = qScopeGuard([&] {
            if (withTmpfs && isMountedAt(tmp))
                runSetupCommand(QStringLiteral("umount"), {tmp});
        });
        RealTray tray(dir.filePath(QStringLiteral("settings.ini")));
        QVERIFY(eventually(
            [&] { return tray.describe(QStringLiteral("Outer")).contains(QStringLiteral("Inner")); }));
        const QString rows = tray.describe(QStringLiteral("Outer"));
        QVERIFY2(rows.contains(QStringLiteral("+    Eject \"Inner\" First\n")), qPrintable(rows));
        if (withTmpfs) {
            QVERIFY2(
                rows.contains(QStringLiteral("~        Release it with: umount\n~          ") + tmp + '\n'),
                qPrintable(rows));
            QCOMPARE(rows.count(QStringLiteral("\n+    ")), 1); // a command for the inner volume alone
        }

        // The inner one's eject, then the outer one's own, which the wait is for.
        const QString first = QStringLiteral("Eject \"Inner\" First");
        tray.presenter->choose = first;
        QVERIFY(tray.runFlow(outerPath, [&] {
            QVERIFY(tray.choose(QStringLiteral("Outer"), fromTheAlert ? QStringLiteral("Eject") : first));
        }));
        // The tmpfs that the outer one's refusal names then gets the advice alone.
        QCOMPARE(tray.presenter->offers, fromTheAlert ? QList<QStringList>{{first}} : QList<QStringList>());
        QCOMPARE(tray.presenter->failures.size(), withTmpfs ? 1 : 0);
        QVERIFY(!isMountedAt(innerPath));
        inner.markUnmounted();
        if (withTmpfs) {
            // Refused for the tmpfs inside it, which stays as it was.
            QVERIFY(isMountedAt(tmp));
            QVERIFY(isMountedAt(outerPath));
        } else {
            QVERIFY(!isMountedAt(outerPath));
            outer.markUnmounted();
        }
    }
};

QTEST_GUILESS_MAIN(KernelHoldReleaseTest)
#include "KernelHoldReleaseTest.moc"
