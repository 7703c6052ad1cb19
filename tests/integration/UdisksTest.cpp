/*
 * Runs the disk tool's eject command against loop-mounted volumes on a private bus, then checks
 * its exit code, its messages and the exact order of its calls to udisks. One test uses the real
 * udisks service, the other a scripted peer that plays a drive. The tool is a separate process, so
 * its calls are seen only through a bus monitor, which has to be ready before the first run.
 */
#include "LoopVolume.h"
#include "PrivateSystemBus.h"
#include "ProgramRun.h"
#include "Require.h"

#include "platform/linux/mounts/MountTable.h"
#include "support/PathCodec.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// Records, in order, the method calls that reach udisks on the bus.
class BusMonitor {
public:
    explicit BusMonitor(const PrivateSystemBus& bus) : m_address(bus.address()) {
        // Two match rules: calls addressed to udisks, and the marker signal that calls() sends.
        // Without the second, the end mark would not be printed and calls() would wait until its
        // deadline.
        m_process.start(QStringLiteral("dbus-monitor"),
                        {QStringLiteral("--address"), m_address,
                         QStringLiteral("type='method_call',destination='org.freedesktop.UDisks2'"),
                         QStringLiteral("type='signal',interface='%1'").arg(kMarker)});
        // The bus takes a connection's name away once it has become a monitor.
        m_ready = m_process.waitForStarted(5000) && readUntil("member=NameLost");
    }
    ~BusMonitor() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool isReady() const { return m_ready; }
    // "Interface.Member" of each call to udisks; the bus's own messages and property reads left out.
    QStringList calls() {
        // The bus hands a monitor what it routes in order: once a signal sent now is in, every
        // call made before it is too.
        const ProgramRun sent =
            runProgram(QStringLiteral("dbus-send"),
                       {QStringLiteral("--bus=") + m_address, QStringLiteral("--type=signal"),
                        QStringLiteral("/"), kMarker + QStringLiteral(".End")});
        // A zero exit code says only that the signal was sent; the monitor's output may lag
        // behind, so the mark is awaited there too. A failure comes back as a one-item list
        // holding the error text, so the comparison in the test fails and shows why.
        if (sent.exitCode != 0 || !readUntil("interface=" + kMarker.toUtf8() + "; member=End"))
            return {QStringLiteral("(no end mark reached the monitor: %1)")
                        .arg(QString::fromLocal8Bit(sent.err))};
        QStringList calls;
        static const QRegularExpression call(QStringLiteral("interface=([\\w.]+); member=(\\w+)"));
        // "interface=org.freedesktop.UDisks2.Filesystem; member=Unmount" becomes
        // "Filesystem.Unmount": section() with -1 keeps what follows the last dot. The marker's
        // name does not start with the bus's own prefix, so it needs a check of its own.
        for (auto it = call.globalMatch(QString::fromUtf8(m_output)); it.hasNext();) {
            const auto match = it.next();
            if (!match.captured(1).startsWith(QLatin1String("org.freedesktop.DBus")) &&
                match.captured(1) != kMarker)
                calls.append(match.captured(1).section(QLatin1Char('.'), -1) + QLatin1Char('.') +
                             match.captured(2));
        }
        return calls;
    }

private:
    inline static const QString kMarker = QStringLiteral("org.tovrin.Test");

    // Looks at the text collected so far before waiting, because the wanted text may have come in
    // with an earlier read. The 30 seconds cover the whole wait, not each read.
    bool readUntil(const QByteArray& text) {
        const QDeadlineTimer deadline(30000);
        while (!m_output.contains(text)) {
            if (!m_process.waitForReadyRead(int(deadline.remainingTime())))
                return false;
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }

    QString m_address;
    QProcess m_process;
    // Kept whole from the monitor's start: calls() parses it from the beginning, and a mark split
    // over two reads is still found.
    QByteArray m_output;
    bool m_ready = false;
};

ProgramRun runTool(const PrivateSystemBus& bus, const QString& path) {
    return runProgram(QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin-diskutil"),
                      {QStringLiteral("eject"), path}, bus.environment());
}

} // namespace

class UdisksTest : public QObject {
    Q_OBJECT
private slots:
    void realUdisksUnmountsRefusesWhenBusyAndDeletesTheLoop() {
        REQUIRE(PrivateSystemBus::unavailableReason(true));
        REQUIRE(LoopVolume::unavailableReason());
        QTemporaryDir dir;
        PrivateSystemBus bus(dir.path());
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        // udisks asks polkit for authorisation and learns of devices from udev, so both are up
        // before it starts.
        QVERIFY2(bus.startPolkit(), qPrintable(bus.error()));
        QVERIFY2(bus.startUdev(), qPrintable(bus.error()));
        QVERIFY2(bus.startUdisks(), qPrintable(bus.error()));

        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/udisks volume",
                          QStringLiteral("Udisks"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        const QString loop = volume.device().section(QLatin1Char('/'), -1);
        QVERIFY2(bus.announce(loop), qPrintable(bus.error()));

        BusMonitor monitor(bus);
        QVERIFY(monitor.isReady());
        {
            QProcess holder;
            // A working directory inside the mount is enough to keep it busy. The process is
            // killed and waited for at the end of this block, or the next run would be refused
            // too.
            holder.setWorkingDirectory(path);
            holder.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
            QVERIFY(holder.waitForStarted());
            const ProgramRun busy = runTool(bus, path);
            QCOMPARE(busy.exitCode, 1);
            QVERIFY2(
                busy.err.contains(
                    QStringLiteral("dissented by PID %1 (/usr/bin/sleep)").arg(holder.processId()).toUtf8()),
                busy.err.constData());
            QVERIFY(isMountedAt(path));
            holder.kill();
            holder.waitForFinished();
        }
        const ProgramRun idle = runTool(bus, path);
        QVERIFY2(idle.exitCode == 0, idle.err.constData());
        QVERIFY(!isMountedAt(path));
        QTRY_VERIFY(!volume.isAttached());
        volume.markUnmounted();
        // The first Unmount is the refused run, the second the idle one. No Loop.Delete stands
        // between them: the loop is deleted only once the unmount has succeeded.
        QCOMPARE(monitor.calls(), (QStringList{"Filesystem.Unmount", "Filesystem.Unmount", "Loop.Delete"}));

        // Leave udev's database as it was for this device.
        bus.forget(loop);
    }

    void drivesArePoweredOffAfterTheUnmount_data() {
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::newRow("plain") << false << false << QStringList{"Filesystem.Unmount", "Drive.PowerOff"};
        QTest::newRow("in an encrypted container")
            << true << false << QStringList{"Filesystem.Unmount", "Encrypted.Lock", "Drive.PowerOff"};
        // No answer is not "nothing to release": the tool says the drive may still be on.
        QTest::newRow("udisks stops answering") << false << true << QStringList{"Filesystem.Unmount"};
    }

    void drivesArePoweredOffAfterTheUnmount() {
        // No drive objects exist for loop devices, so a scripted udisks peer stands in.
        QFETCH(bool, encrypted);
        QFETCH(bool, stall);
        QFETCH(QStringList, expectedCalls);
        REQUIRE(PrivateSystemBus::unavailableReason(false));
        REQUIRE(LoopVolume::unavailableReason());
        QTemporaryDir dir;
        PrivateSystemBus bus(dir.path());
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/drive volume",
                          QStringLiteral("Drive"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        // The booleans are spelled out as JSON words. The four-argument arg() fills all places in
        // one pass, so a percent sign and digit within the path is not taken for a placeholder.
        const QString parameters =
            QStringLiteral("{\"device\": \"%1\", \"mountpoint\": \"%2\", \"encrypted\": %3, \"stall\": %4}")
                .arg(volume.device(), path, encrypted ? QStringLiteral("true") : QStringLiteral("false"),
                     stall ? QStringLiteral("true") : QStringLiteral("false"));
        QVERIFY2(
            bus.startMock(QStringLiteral("org.freedesktop.UDisks2"),
                          {QStringLiteral("-t"), QStringLiteral(TOVRIN_FIXTURES_DIR "/dbus/udisks_drive.py"),
                           QStringLiteral("-p"), parameters}),
            qPrintable(bus.error()));

        BusMonitor monitor(bus);
        QVERIFY(monitor.isReady());
        const ProgramRun run = runTool(bus, path);
        // Success is expected in the stalled row as well: the volume is unmounted by then, and a
        // drive that could not be released is reported in words, not by the exit code.
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(!isMountedAt(path));
        volume.markUnmounted();
        QCOMPARE(monitor.calls(), expectedCalls);
        // Tests both ways: the message has to appear when udisks stalls and has to be absent in
        // the other rows.
        QCOMPARE((run.out + run.err).contains("its device could not be released: udisks did not answer"),
                 stall);
    }
};

QTEST_GUILESS_MAIN(UdisksTest)
#include "UdisksTest.moc"
