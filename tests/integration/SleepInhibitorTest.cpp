/*
 * Checks over a private system bus with a mocked logind that the sleep inhibitor is held while a
 * volume is mounted and released only after its cached data has reached the device. The guard
 * under test runs inside this process, so the QTRY waits also drive the event loop it depends on.
 * The test stacks one loop volume on another: freezing the outer one stalls writes to the inner
 * one, which stretches the flush long enough to observe. Evidence comes from outside the guard
 * too: logind's inhibitor list, the kernel's sector counter and the process table.
 */
#include "LoopVolume.h"
#include "PrivateSessionBus.h"
#include "PrivateSystemBus.h"
#include "Require.h"

#include "app/Services.h"
#include "desktop/DesktopLinks.h"
#include "platform/ProcessRoles.h"
#include "support/PathCodec.h"
#include "system/SleepGuard.h"
#include "volumes/VolumeMonitor.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace tovrin;
using namespace tovrin::test;

namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

// Sectors the device has finished writing.
quint64 writtenSectors(const QString& device) {
    QFile stat(QStringLiteral("/sys/block/%1/stat").arg(device.section(QLatin1Char('/'), -1)));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The kernel pads the columns with spaces, hence simplified(). Index 6 is the seventh column,
    // sectors written, in units of 512 bytes. A short or empty line yields 0, the same as a failed
    // open.
    return stat.readAll().simplified().split(' ').value(6).toULongLong();
}

// Whether a flush child of this process (named as CacheFlush names it) is at work.
bool flushRunning() {
    const QString parent = QString::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Processes can end between the listing and the open, and not every folder in /proc is a
        // process.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name in parentheses may itself contain ')', so the last one ends it.
        const qsizetype close = line.lastIndexOf(')');
        const QByteArray name = line.mid(line.indexOf('(') + 1, close - line.indexOf('(') - 1);
        // Skipping ") " leaves the state at index 0 and the parent's pid at index 1: "12 (x) S 7
        // …" gives "S", "7".
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (name == kCacheFlushName && fields.value(1) == parent.toLatin1())
            return true;
    }
    return false;
}

} // namespace

class SleepInhibitorTest : public QObject {
    Q_OBJECT
private slots:
    void heldWhileMountedAndLetGoOnlyOnceTheDataIsOut() {
        REQUIRE(PrivateSystemBus::unavailableReason(false));
        REQUIRE_REAL_VOLUMES();
        QTemporaryDir dir;
        PrivateSystemBus system(dir.path());
        QVERIFY2(system.isValid(), qPrintable(system.error()));
        QVERIFY2(system.startMock(kLogind, {QStringLiteral("--template"), QStringLiteral("logind")}),
                 qPrintable(system.error()));
        QTemporaryDir sessionDir;
        PrivateSessionBus session(sessionDir.path());
        QVERIFY2(session.isValid(), qPrintable(session.error()));
        // Before anything in this process reaches a bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", system.address().toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", session.address().toUtf8());
        const auto inhibitors = [&system] {
            return system.call(kLogind, kLogindPath,
                               QStringLiteral("org.freedesktop.login1.Manager.ListInhibitors"));
        };
        const auto held = [&inhibitors] {
            const QByteArray list = inhibitors();
            return list.contains("'sleep:shutdown', 'Tovrin'") && list.contains("'delay'");
        };
        // logind sends true before sleeping and false after waking. A null reply means the call
        // failed.
        const auto emitPrepareForSleep = [&system](bool starting) {
            return !system
                        .call(kLogind, kLogindPath, QStringLiteral("org.freedesktop.DBus.Mock.EmitSignal"),
                              {QStringLiteral("org.freedesktop.login1.Manager"),
                               QStringLiteral("PrepareForSleep"), QStringLiteral("b"),
                               starting ? QStringLiteral("[<true>]") : QStringLiteral("[<false>]")})
                        .isNull();
        };

        // The drive's image on a store of its own, which can be frozen: a flush then waits.
        LoopVolume store(dir.path(), QFile::encodeName(dir.path()) + "/store", QStringLiteral("Store"), 48);
        QVERIFY2(store.isValid(), qPrintable(store.error()));
        const QString storePath = decodePath(store.mountPath());
        // The image file lies on the store's filesystem, so writes to this volume's device end up
        // as writes to the store.
        LoopVolume volume(storePath, store.mountPath() + "/Sleepy Drive", QStringLiteral("Sleepy"), 16);
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        Services::Options options;
        options.makeDesktopModule = makeDesktopLinks;
        // Declared after the buses and volumes, so it is destroyed before them, including when a
        // failed check returns early.
        Services services(options);
        SleepGuard& guard = services.sleepGuard();
        // logind lists it as it answers; the tray holds it once the answer is in.
        QTRY_VERIFY_WITH_TIMEOUT(guard.isHolding(), 30000);
        QVERIFY(held());

        // Written without a flush: it waits in the page cache.
        constexpr qsizetype kBytes = qsizetype{4} << 20;
        const quint64 before = writtenSectors(volume.device());
        QFile file(decodePath(volume.mountPath()) + QStringLiteral("/unsynced"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray data(kBytes, Qt::Uninitialized);
        // The fixed seed gives the same bytes on each run; the buffer's 4 MiB divide evenly into
        // 32-bit words.
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
        QCOMPARE(file.write(data), kBytes);
        file.close();
        // 4 MiB is 8192 sectors. Had they already gone out, the count after the release would
        // prove nothing about the flush.
        QVERIFY2(writtenSectors(volume.device()) < before + kBytes / 512, "the kernel wrote it out early");

        QVERIFY(!runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), storePath}).isNull());
        const auto thawStore = [&storePath] {
            runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), storePath});
        };
        // A failed check returns from the function; the store must be thawed before the volumes'
        // destructors run, and this guard, declared later, goes first.
        auto thawOnFailure = qScopeGuard(thawStore);
        QVERIFY(emitPrepareForSleep(true));
        // While the data is on its way, sleep waits.
        QTRY_VERIFY_WITH_TIMEOUT(flushRunning(), 30000);
        QVERIFY(held());
        thawStore();
        thawOnFailure.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(!held(), 30000);
        // Let go only once written: the data is on the device by the time the inhibitor is gone.
        QVERIFY2(writtenSectors(volume.device()) >= before + kBytes / 512, inhibitors().constData());
        QVERIFY(!guard.isHolding());

        // The volume is still mounted after waking, so the inhibitor has to be taken again.
        QVERIFY(emitPrepareForSleep(false));
        QTRY_VERIFY_WITH_TIMEOUT(guard.isHolding(), 30000);
        QVERIFY(held());

        // No volume, no inhibitor.
        QVERIFY(volume.unmount());
        // The loop device keeps its image file open on the store, which would make the store too
        // busy to unmount.
        volume.detach();
        QVERIFY(store.unmount());
        QTRY_VERIFY_WITH_TIMEOUT(!held(), 30000);
        QVERIFY(!guard.isHolding());
    }
};

QTEST_GUILESS_MAIN(SleepInhibitorTest)
#include "SleepInhibitorTest.moc"
