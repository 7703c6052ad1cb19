/*
 * Drives whole ejections against real loop volumes, a private session bus and the built helper
 * programs. A test mounts a volume, puts a holder or a borg backup on it, builds Services around a
 * recording presenter, lets VolumeEjectionController run, then checks the mount, the processes,
 * the recorded questions and the notices sent. initTestCase has to come first, because it starts
 * the bus and sets the environment that the services are built from. The tests share the bus and
 * its log of notices, so a test looks for its own volume label there.
 */
#include "app/Services.h"
#include "desktop/DesktopLinks.h"
#include "ejection/EjectionControllerEnvironment.h"
#include "ejection/VolumeEjectionController.h"
#include "platform/Desktop.h"
#include "platform/FileSystems.h"
#include "platform/linux/mounts/MountTable.h"
#include "processes/ProcessDetector.h"
#include "support/PathCodec.h"
#include "volumes/VolumeMonitor.h"
#include "volumes/VolumeScan.h"

#include "LoopVolume.h"
#include "PrivateSessionBus.h"
#include "TestScripts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tovrin;
using namespace tovrin::test;

namespace {

// No question is expected on this path: any prompt fails the test.
class NoPromptsPresenter : public EjectionPromptPresenting {
public:
    QStringList asked;
    QCoro::Task<bool> confirmEjectDespiteSystemService(QString, std::optional<QString>) override {
        return no("system");
    }
    QCoro::Task<ReleaseTimeoutChoice> askAfterReleaseTimeout(QString) override {
        asked.append(QStringLiteral("timeout"));
        co_return ReleaseTimeoutChoice::cancel;
    }
    QCoro::Task<bool> confirmForceEject(QString, std::optional<QString>) override { return no("force"); }
    QCoro::Task<bool> confirmQuitService(QString, std::optional<QString>) override {
        return no("quit service");
    }
    QCoro::Task<> showShutDownAdvice(QString) override { return shown("advice"); }
    QCoro::Task<> showEjectFailed(QString, QString message) override { return shown("failed: " + message); }
    QCoro::Task<> showStillBlocked(QString, QStringList) override { return shown("still blocked"); }
    QCoro::Task<bool> confirmForceQuit(QString, QStringList) override { return no("force quit"); }
    QCoro::Task<bool> confirmEndApps(QString, QStringList) override { return no("end apps"); }
    QCoro::Task<std::optional<qsizetype>> offerHoldRelease(QString, QString,
                                                           QList<HoldReleaseChoice>) override {
        co_await shown("hold release");
        co_return std::nullopt;
    }

private:
    // The text is taken by value so that the coroutine's frame owns it; a reference to a caller's
    // temporary could dangle once a coroutine suspends.
    QCoro::Task<bool> no(QString what) {
        asked.append(what);
        co_return false;
    }
    QCoro::Task<> shown(QString what) {
        asked.append(what);
        co_return;
    }
};

// Answers yes to stopping a service, and records every question.
class ServiceQuittingPresenter : public NoPromptsPresenter {
public:
    QCoro::Task<bool> confirmQuitService(QString, std::optional<QString> service) override {
        asked.append(QStringLiteral("quit service: ") + service.value_or(QString()));
        co_return true;
    }
};

// Where cgroup2 is mounted (the unified tree of a hybrid layout); empty when it is not.
QString cgroup2Root() {
    for (const auto& entry : MountTable::read()) {
        if (entry.fsType == QLatin1String("cgroup2"))
            return entry.target;
    }
    return {};
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A process placed in a system unit's cgroup, as systemd would run a service; taken out and the
// cgroup removed when it goes. The tree is the machine's: the unit's name is this run's alone, and
// the slice is removed only when this made it.
class FakeUnit {
public:
    // Base 36 keeps the name to digits and lowercase letters, so it can stand unquoted in the
    // systemctl script. Whether the slice exists is looked up here, before the body creates it:
    // asked later, the answer would not tell whose slice it is.
    explicit FakeUnit(const QString& root)
        : m_name(QStringLiteral("tovrin-test-media-%1.service")
                     .arg(QRandomGenerator::global()->generate64(), 0, 36)),
          m_slice(root + QStringLiteral("/system.slice")), m_dir(m_slice + QLatin1Char('/') + m_name),
          m_root(root), m_madeSlice(!QFileInfo::exists(m_slice)) {
        QDir().mkpath(m_dir);
    }
    ~FakeUnit() {
        // The kernel refuses to remove a cgroup that still has processes, so they go to the root
        // cgroup first, one pid per write as cgroup.procs demands. The list ends in a newline:
        // "412\n" splits into "412" and an empty piece, which is skipped.
        for (const QByteArray& pid : readFile(m_dir + QStringLiteral("/cgroup.procs")).split('\n')) {
            if (!pid.isEmpty())
                writeFile(m_root + QStringLiteral("/cgroup.procs"), pid);
        }
        // The unit goes before the slice, since a cgroup with children cannot be removed either.
        // rmdir works although the directory shows control files; those belong to the kernel.
        QDir().rmdir(m_dir);
        if (m_madeSlice)
            QDir().rmdir(m_slice);
    }
    QString name() const { return m_name; }
    bool add(qint64 pid) {
        return writeFile(m_dir + QStringLiteral("/cgroup.procs"), QByteArray::number(pid));
    }
    QString dir() const { return m_dir; }

private:
    QString m_name;
    QString m_slice;
    QString m_dir;
    QString m_root;
    bool m_madeSlice;
};

// A borg backup to a loop volume of its own, reading a pipe that a feeder fills for `tenths`
// tenths of a second, then ends.
struct RealBackup {
    // Check skipReason before calling anything else: without borg the constructor returns early
    // and m_loop stays null, which path() and start() would dereference.
    RealBackup(const QString& workDir, const QString& label, int tenths) : m_tenths(tenths) {
        m_borg = QStandardPaths::findExecutable(QStringLiteral("borg"));
        if (m_borg.isEmpty()) {
            skipReason = QStringLiteral("borgbackup is not installed");
            return;
        }
        m_loop = std::make_unique<LoopVolume>(workDir, QFile::encodeName(workDir + QLatin1Char('/') + label),
                                              label, 64);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("BORG_PASSPHRASE"), QString());
        m_environment.insert(QStringLiteral("BORG_UNKNOWN_UNENCRYPTED_REPO_ACCESS_IS_OK"),
                             QStringLiteral("yes"));
        // Gives borg a place for its cache and settings inside the work directory, one per label,
        // so the user's own borg data is left alone.
        m_environment.insert(QStringLiteral("BORG_BASE_DIR"),
                             workDir + QStringLiteral("/borg-home-") + label);
        m_fifo = workDir + QStringLiteral("/input-") + label;
    }
    ~RealBackup() {
        // Both processes have to be gone before the members are destroyed: m_loop is declared
        // last, so it is destroyed first, while borg could still have files open on the volume.
        // When nothing was started, these calls return at once.
        feeder.kill();
        feeder.waitForFinished();
        process.kill();
        process.waitForFinished();
    }

    QString path() const { return decodePath(m_loop->mountPath()); }
    QString repository() const { return path() + QStringLiteral("/repo"); }

    bool start() {
        if (!m_loop->isValid()) {
            error = m_loop->error();
            return false;
        }
        if (borg({"init", "--encryption=none", repository()}).isNull() ||
            runSetupCommand(QStringLiteral("mkfifo"), {m_fifo}, &error).isNull())
            return false;
        process.setProcessEnvironment(m_environment);
        // With --read-special borg reads what comes through the pipe instead of storing the pipe
        // as a special file. Opening a pipe for reading blocks until a writer opens it, so borg
        // waits for the feeder, whichever starts first.
        process.start(m_borg, {"create", "--read-special", "--chunker-params", "buzhash,10,16,12,4095",
                               repository() + "::monday", m_fifo});
        // Each pass sends 64 KiB and sleeps 0.1 s: 20 passes give 1,310,720 bytes over at least 2
        // s. The redirection covers the whole loop, so the pipe is closed once, after the last
        // pass, and only then does borg see the end of its input.
        feeder.start(
            QStringLiteral("/bin/sh"),
            {"-c", QStringLiteral("for i in $(seq %1); do head -c 65536 /dev/urandom; sleep 0.1; done > '%2'")
                       .arg(m_tenths)
                       .arg(m_fifo)});
        return process.waitForStarted() && feeder.waitForStarted();
    }

    // Mounts the drive again when it was ejected, and checks the repository.
    bool checksClean() {
        // An ejected drive has to be attached again before borg can read the repository, so a test
        // must check that the volume is unmounted before it calls this.
        if (!isMountedAt(path()) && !m_loop->reattach()) {
            error = m_loop->error();
            return false;
        }
        return !borg({"check", repository()}).isNull();
    }
    QByteArray archives() { return borg({"list", "--short", repository()}); }

    QProcess process;
    QProcess feeder;
    QString skipReason;
    QString error;

private:
    // Runs borg to its end, for at most 120 s. A null result means failure, with the command and
    // its error output in error; success without output becomes an empty but non-null array, so
    // callers can test isNull() alone.
    QByteArray borg(const QStringList& arguments) {
        QProcess run;
        run.setProcessEnvironment(m_environment);
        run.start(m_borg, arguments);
        if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            error = QStringLiteral("borg %1: %2")
                        .arg(arguments.join(QLatin1Char(' ')),
                             QString::fromLocal8Bit(run.readAllStandardError()));
            return {};
        }
        const QByteArray out = run.readAllStandardOutput();
        return out.isNull() ? QByteArray("") : out;
    }

    int m_tenths;
    QString m_borg;
    QString m_fifo;
    QProcessEnvironment m_environment;
    std::unique_ptr<LoopVolume> m_loop;
};

} // namespace

class ControllerEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        const QString why = PrivateSessionBus::unavailableReason();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const QString noVolumes = LoopVolume::unavailableReason();
        if (!noVolumes.isEmpty())
            QSKIP(qPrintable(noVolumes));
        QVERIFY(m_dir.isValid());
        m_bus = std::make_unique<PrivateSessionBus>(m_dir.path());
        QVERIFY2(m_bus->isValid(), qPrintable(m_bus->error()));
        QVERIFY2(m_bus->startMock(QStringLiteral("org.freedesktop.Notifications"),
                                  {QStringLiteral("-t"), QStringLiteral("notification_daemon")}),
                 qPrintable(m_bus->error()));
        // Before anything in this process touches the session bus or looks for its tools.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        qputenv("TOVRIN_DISKUTIL", TOVRIN_BINARY_DIR "/src/tovrin-diskutil");
        qputenv("TOVRIN_BACKUPUTIL", TOVRIN_BINARY_DIR "/src/tovrin-backuputil");
    }

    void quitHoldersAndEjectQuitsTheHolderEjectsThenNotifies() {
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/Holiday Photos",
                        QStringLiteral("Holiday"));
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        // Declared after the loop volume, so when a failed check returns early the process is
        // killed first and no longer holds the volume as that is destroyed.
        QProcess holder;
        holder.setWorkingDirectory(path);
        holder.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
        QVERIFY(holder.waitForStarted());
        auto presenter = std::make_shared<NoPromptsPresenter>();
        Services services({ToolPaths::fromEnvironment(),
                           [presenter](Desktop&, Processes&) { return presenter; }, true, makeDesktopLinks});
        const auto volume = makeVolume(services.fileSystems(), path);
        QVERIFY(volume);

        const auto controller = std::make_shared<VolumeEjectionController>(services.controllerEnvironment());
        auto flow = controller->quitHoldersAndEject(*volume);
        // QCoro tasks start at once and run to their first suspension, so the flow is already
        // under way when the call returns.
        QVERIFY(controller->isEjecting());

        // Watch the server while the flow runs: the notice must not arrive while the volume is mounted.
        bool noticeSeen = false;
        bool mountedAtNotice = false;
        // qWait() runs the event loop, without which the flow would not advance. The loop ends at
        // the notice or at the end of the flow, whichever comes first.
        while (!noticeSeen && controller->isEjecting()) {
            QTest::qWait(5);
            // Read before the notices: the other way round, the volume could be unmounted between
            // the two reads and hide a notice that came too early.
            const bool mounted = isMountedAt(path);
            noticeSeen = notifications().contains("Volume Ejected");
            mountedAtNotice = noticeSeen && mounted;
        }
        QCoro::waitFor(std::move(flow));
        QVERIFY(!controller->isEjecting());
        QVERIFY(!mountedAtNotice);
        QVERIFY(!isMountedAt(path));
        QTRY_VERIFY(notifications().contains("Volume Ejected"));
        QVERIFY(notifications().contains("Holiday was safely ejected"));
        QVERIFY2(presenter->asked.isEmpty(), qPrintable(presenter->asked.join(QLatin1Char(','))));
        QTRY_COMPARE(holder.state(), QProcess::NotRunning);
        loop.markUnmounted();
    }

    // A holder that runs as a service of the init system is stopped as that unit, through pkexec
    // and systemctl, each given exactly its argument list; then the volume ejects.
    void aServiceIsStoppedAsItsUnit() {
        const QString cgroups = cgroup2Root();
        if (cgroups.isEmpty() || !QFileInfo(cgroups).isWritable())
            QSKIP("no writable cgroup2 tree to place a service in");
        LoopVolume loop(m_dir.path(), QFile::encodeName(m_dir.path()) + "/Media Library",
                        QStringLiteral("Media"));
        QVERIFY2(loop.isValid(), qPrintable(loop.error()));
        const QString path = decodePath(loop.mountPath());
        // The order of declaration is the cleanup in reverse: the server is killed, then the
        // unit's cgroup is removed, then the loop volume goes.
        FakeUnit unit(cgroups);
        QProcess server;
        server.setWorkingDirectory(path);
        server.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        QVERIFY(server.waitForStarted());
        QVERIFY(unit.add(server.processId()));

        // pkexec runs what it is given, as root already; systemctl stops the unit's processes.
        TestScripts scripts;
        const QString log = scripts.dir() + QStringLiteral("/log");
        // printf repeats its format for each argument, so the log gets one line per argument and
        // shows where each begins and ends. exec then runs the command that was passed.
        const QString pkexec = scripts.write(
            QStringLiteral("pkexec"),
            QStringLiteral("printf 'pkexec:%s\\n' \"$@\" >> '%1'\nexec \"$@\"").arg(log).toUtf8());
        // Accepts only stop with this unit's name, else exits 5, and sends TERM, kill's default,
        // to the pids in the unit's cgroup. With -r, xargs runs no kill when the list is empty.
        const QString systemctl = scripts.write(
            QStringLiteral("systemctl"), QStringLiteral("printf 'systemctl:%s\\n' \"$@\" >> '%1'\n"
                                                        "[ \"$1\" = stop ] && [ \"$2\" = %3 ] || exit 5\n"
                                                        "xargs -r kill < '%2/cgroup.procs'")
                                             .arg(log, unit.dir(), unit.name())
                                             .toUtf8());
        ToolPaths tools = ToolPaths::fromEnvironment();
        tools.pkexec = pkexec;
        tools.systemctl = systemctl;

        auto presenter = std::make_shared<ServiceQuittingPresenter>();
        Services services(
            {tools, [presenter](Desktop&, Processes&) { return presenter; }, true, makeDesktopLinks});
        auto volume = makeVolume(services.fileSystems(), path);
        QVERIFY(volume);
        // Detection is checked by itself first: one holder, recognized as a service with the right
        // unit. A mistake there then shows here and not as a puzzling end of the flow below.
        const HolderReport holders = QCoro::waitFor(services.detector().detectHolders(path));
        QCOMPARE(holders.processes.size(), 1);
        QCOMPARE(holders.processes.first().role, ProcessRole::serviceUnit);
        QCOMPARE(holders.processes.first().unit, unit.name());

        const auto controller = std::make_shared<VolumeEjectionController>(services.controllerEnvironment());
        QCoro::waitFor(controller->quitHoldersAndEject(*volume));
        QCOMPARE(presenter->asked, QStringList{"quit service: sleep (" + unit.name() + ")"});
        // Five lines and no more: pkexec gets the systemctl path, stop and the unit; systemctl
        // gets stop and the unit. An extra option or a second call would change the log.
        QCOMPARE(readFile(log),
                 QByteArray("pkexec:" + systemctl.toUtf8() + "\npkexec:stop\npkexec:" + unit.name().toUtf8() +
                            "\nsystemctl:stop\nsystemctl:" + unit.name().toUtf8() + "\n"));
        QVERIFY(!isMountedAt(path));
        QTRY_VERIFY(notifications().contains("Media was safely ejected"));
        QTRY_COMPARE(server.state(), QProcess::NotRunning);
        loop.markUnmounted();
    }

    // A real borg backup to the drive: the menu's volume is "Backing Up"; "Stop Backup & Eject"
    // stops it and ejects, "Wait & Auto-Eject" ejects once it has finished with the archive whole;
    // either way the repository checks clean afterwards and nothing is asked.
    void aRealBackupDrivesTheBackupRows_data() {
        QTest::addColumn<bool>("waits");
        QTest::addColumn<int>("tenths"); // how long the backup reads
        // The backup to be stopped must still be reading when the stop comes, and 150 passes last
        // at least 15 s. The one that is waited for need only last until the monitor has seen it.
        QTest::newRow("Stop Backup & Eject") << false << 150;
        QTest::newRow("Wait & Auto-Eject") << true << 20;
    }

    void aRealBackupDrivesTheBackupRows() {
        QFETCH(bool, waits);
        QFETCH(int, tenths);
        // The labels differ because notices from earlier rows stay in the mock's log: with one
        // label, the second row would be satisfied by the first row's notice.
        const QString label = waits ? QStringLiteral("Nightly") : QStringLiteral("Backup Drive");
        RealBackup backup(m_dir.path(), label, tenths);
        if (!backup.skipReason.isEmpty())
            QSKIP(qPrintable(backup.skipReason));
        QVERIFY2(backup.start(), qPrintable(backup.error));
        auto presenter = std::make_shared<NoPromptsPresenter>();
        Services services({ToolPaths::fromEnvironment(),
                           [presenter](Desktop&, Processes&) { return presenter; }, true, makeDesktopLinks});
        const auto volume = backingUp(services, backup.path());
        QVERIFY(volume);

        const auto controller = std::make_shared<VolumeEjectionController>(services.controllerEnvironment());
        if (waits) {
            // Returns while the backup is still running; the ejection follows later, from the
            // event loop that the retrying check below keeps turning.
            controller->startWaitingForBackup(*volume);
            QVERIFY(controller->isWaitingForBackup());
        } else {
            QCoro::waitFor(controller->stopBackupAndEject(*volume));
        }
        QTRY_VERIFY_WITH_TIMEOUT(notifications().contains(label.toUtf8() + " was safely ejected"), 90000);
        QVERIFY(!isMountedAt(backup.path()));
        QVERIFY(!controller->isWaitingForBackup());
        QTRY_COMPARE(backup.process.state(), QProcess::NotRunning);
        QVERIFY2(backup.checksClean(), qPrintable(backup.error));
        // Only the backup that was waited for must have ended with exit code 0 and left its
        // archive; a stopped one need only leave a repository that passes borg check.
        if (waits) {
            QCOMPARE(backup.process.exitCode(), 0);
            QVERIFY(backup.archives().contains("monday\n"));
        }
        QVERIFY2(presenter->asked.isEmpty(), qPrintable(presenter->asked.join(QLatin1Char(','))));
    }

private:
    // The volume once the monitor shows it backing up (the backup tool reports the drive).
    static std::optional<Volume> backingUp(Services& services, const QString& path) {
        VolumeMonitor& monitor = services.volumeMonitor();
        QCoro::waitFor(monitor.waitUntilLoaded());
        QElapsedTimer timer;
        timer.start();
        // Polls for up to 20 s, since the backup takes a moment to show after borg has started.
        // The volume is returned as a copy, so later refreshes of the monitor do not change it;
        // nullopt means it did not show in time.
        while (timer.elapsed() < 20000) {
            QCoro::waitFor(monitor.refreshVolume(path));
            for (const Volume& volume : monitor.volumes()) {
                if (volume.path == path && volume.isBackingUp())
                    return volume;
            }
            QTest::qWait(100);
        }
        return std::nullopt;
    }

    // Returns the log as text, with the calls received since the mock was started. Nothing here
    // clears it between tests.
    QByteArray notifications() const {
        return m_bus->call(QStringLiteral("org.freedesktop.Notifications"),
                           QStringLiteral("/org/freedesktop/Notifications"),
                           QStringLiteral("org.freedesktop.DBus.Mock.GetCalls"));
    }

    // Declared before m_bus, so the bus object is destroyed before the directory it was given is
    // deleted.
    QTemporaryDir m_dir;
    std::unique_ptr<PrivateSessionBus> m_bus;
};

QTEST_GUILESS_MAIN(ControllerEndToEndTest)
#include "ControllerEndToEndTest.moc"
