#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/proc/ProcStat.h"
#include "support/PathCodec.h"

#include "LoopVolume.h"
#include "ProgramRun.h"
#include "TestScripts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace tovrin;
using namespace tovrin::test;

namespace {

const QString kTovrin = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");
const QString kDiskutil = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin-diskutil");

// A command line through /bin/sh, outside any desktop session, with extra environment.
ProgramRun shell(const QString& script, const QStringList& environment = {}) {
    return runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script},
                      terminalEnvironment(environment), 120000);
}

// A process standing still with its working directory at `dir` (or holding `file` open).
struct Holder {
    QProcess process;
    bool start(const QString& dir, const QString& script = QStringLiteral("exec sleep 300")) {
        process.setWorkingDirectory(dir);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        if (!process.waitForStarted(5000))
            return false;
        // Ready once the shell has become the sleeper, not after a guessed delay.
        const QString exe = QStringLiteral("/proc/%1/exe").arg(process.processId());
        return QTest::qWaitFor([&] { return QFile::symLinkTarget(exe).endsWith(QLatin1String("/sleep")); },
                               5000);
    }
    bool alive() const {
        return process.state() == QProcess::Running && ::kill(pid_t(process.processId()), 0) == 0;
    }
    ~Holder() {
        process.kill();
        process.waitForFinished(5000);
    }
};

#define REQUIRE_ISOLATION()                                                                                  \
    do {                                                                                                     \
        REQUIRE_REAL_VOLUMES();                                                                              \
        if (qEnvironmentVariableIsEmpty("TOVRIN_ISOLATED"))                                                  \
            QSKIP(                                                                                           \
                "sends signals and unmounts: runs only in a private pid and mount namespace (isolated.sh)"); \
    } while (0)

} // namespace

class SafetyTest : public QObject {
    Q_OBJECT
private slots:
    // The disk tool acts only on what Tovrin offers as an external volume; anything else is one
    // line and a refusal, nothing signalled, nothing unmounted.
    void theDiskToolTouchesOnlyExternalVolumes_data() {
        QTest::addColumn<QString>("target"); // "tmpfs": a tmpfs of the test's own
        QTest::addColumn<bool>("force");
        QTest::newRow("the root file system, forced") << "/" << true;
        QTest::newRow("/proc") << "/proc" << false;
        QTest::newRow("a tmpfs") << "tmpfs" << false;
        QTest::newRow("a tmpfs, forced") << "tmpfs" << true;
    }

    void theDiskToolTouchesOnlyExternalVolumes() {
        REQUIRE_ISOLATION();
        QFETCH(QString, target);
        QFETCH(bool, force);
        QString path = target;
        if (target == QLatin1String("tmpfs")) {
            path = m_dir.path() + QStringLiteral("/scratch");
            QDir().mkpath(path);
            QCOMPARE(::mount("tmpfs", encodePath(path).constData(), "tmpfs", 0, nullptr), 0);
        }
        Holder bystander;
        QVERIFY(bystander.start(path));

        const ProgramRun run =
            shell(QStringLiteral("%1 eject %2 %3").arg(kDiskutil, force ? "force" : "", shellQuoted(path)));

        QCOMPARE(run.exitCode, 1);
        QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("\"%1\" is not an external volume\n").arg(path));
        QVERIFY(bystander.alive());
        QVERIFY(isMountedAt(path));
        if (target == QLatin1String("tmpfs")) {
            bystander.process.kill();
            bystander.process.waitForFinished();
            QCOMPARE(::umount2(encodePath(path).constData(), 0), 0);
        }
    }

    // Started from a shell whose working directory is on the volume: the shell is named, never
    // signalled, and neither Tovrin nor its own tools count as holders.
    void tovrinNeverQuitsTheShellThatStartedIt_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << ""
                               << "is using the volume";
        QTest::newRow("quitting holders") << "--quit-holders"
                                          << "is using the volume";
        QTest::newRow("force-quitting holders") << "--force-quit"
                                                << "is using the volume";
        QTest::newRow("forced") << "--force"
                                << "is using the volume";
    }

    void tovrinNeverQuitsTheShellThatStartedIt() {
        REQUIRE_ISOLATION();
        QFETCH(QString, options);
        QFETCH(QString, expected);
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/shell volume",
                          QStringLiteral("Shell"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());

        // The shell reports its own survival: a shell that was signalled never prints it.
        const ProgramRun run = shell(QStringLiteral("cd %1 && %2 eject %3 .; echo \"rc=$? pid=$$\"")
                                         .arg(shellQuoted(path), kTovrin, options));

        QVERIFY2(run.out.startsWith("rc=1 pid="), run.out.constData());
        const QByteArray shellPid = run.out.trimmed().mid(run.out.indexOf("pid=") + 4);
        QVERIFY2(run.err.contains(QStringLiteral("the shell that started tovrin (sh, pid %1) %2")
                                      .arg(QString::fromLatin1(shellPid), expected)
                                      .toUtf8()),
                 run.err.constData());
        QVERIFY2(!run.err.contains("lsof") && !run.err.contains("  tovrin"), run.err.constData());
        QVERIFY(isMountedAt(path));
    }

    // A tool that names pid 1 as a holder: pid 1 is never signalled (here it is the namespace's
    // init, and this test would end with it).
    void pidOneIsNeverSignalled() {
        REQUIRE_ISOLATION();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/pid one",
                          QStringLiteral("PidOne"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        TestScripts scripts;
        const QString lsof = scripts.write(QStringLiteral("lsof"),
                                           QStringLiteral("printf 'p1\\ncinit\\nn%1\\n'").arg(path).toUtf8());

        QVERIFY(::getpid() != 1);
        const auto init = readProcStat(1);
        QVERIFY(init);

        // Every signal sent, by Tovrin and the disk tool it runs, is traced: an init ignores most
        // signals from its own namespace, so its survival alone would prove nothing.
        const QString trace = scripts.dir() + QStringLiteral("/signals");
        const ProgramRun run =
            shell(QStringLiteral("strace -f -qq -e trace=kill,tgkill,pidfd_open,pidfd_send_signal -o %1 "
                                 "%2 eject --force %3")
                      .arg(shellQuoted(trace), kTovrin, shellQuoted(path)),
                  // The leak check cannot run under a tracer.
                  {QStringLiteral("TOVRIN_LSOF=") + lsof, QStringLiteral("ASAN_OPTIONS=detect_leaks=0")});

        const auto after = readProcStat(1);
        QVERIFY(after && after->startTime == init->startTime);
        QFile traced(trace);
        QVERIFY(traced.open(QIODevice::ReadOnly));
        const QByteArray calls = traced.readAll();
        for (const char* call : {"kill(1,", "kill(-1,", "kill(0,", "pidfd_open(1,", "tgkill(1,"})
            QVERIFY2(!calls.contains(call), calls.constData());
        // Nothing really held it: the eject itself goes through.
        QVERIFY2(run.exitCode == 0, run.err.constData());
        volume.markUnmounted();
    }

    // The file system lives on while it is mounted anywhere else: that is named, and the eject
    // refused, instead of "safely ejected" with the data still reachable.
    void otherMountsOfTheSameFileSystemAreNamed() {
        REQUIRE_ISOLATION();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/bound", QStringLiteral("Bound"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        QVERIFY(QDir().mkpath(path + QStringLiteral("/sub")));
        const QString bind = m_dir.path() + QStringLiteral("/elsewhere");
        const QString inner = path + QStringLiteral("/inner");
        QVERIFY(QDir().mkpath(bind) && QDir().mkpath(inner));

        QCOMPARE(::mount(encodePath(path + QStringLiteral("/sub")).constData(), encodePath(bind).constData(),
                         nullptr, MS_BIND, nullptr),
                 0);
        ProgramRun run = shell(QStringLiteral("%1 eject %2").arg(kTovrin, shellQuoted(path)));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(
            run.err.contains(QStringLiteral("\"%1\" is also mounted at \"%2\"").arg(path, bind).toUtf8()),
            run.err.constData());
        QVERIFY(isMountedAt(path) && isMountedAt(bind) && volume.isAttached());
        QCOMPARE(::umount2(encodePath(bind).constData(), 0), 0);

        QCOMPARE(::mount("tmpfs", encodePath(inner).constData(), "tmpfs", 0, nullptr), 0);
        run = shell(QStringLiteral("%1 eject %2").arg(kTovrin, shellQuoted(path)));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("has \"%1\" mounted inside it").arg(inner).toUtf8()),
                 run.err.constData());
        QCOMPARE(::umount2(encodePath(inner).constData(), 0), 0);

        run = shell(QStringLiteral("%1 eject %2").arg(kTovrin, shellQuoted(path)));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(run.out.contains("was safely ejected"));
        QVERIFY(!volume.isAttached());
        volume.markUnmounted();
    }

    // Volumes mounted inside the one asked for are ejected first, deepest first, each said so; with
    // anything else mounted inside it nothing is touched, and an inner one that stays stops there.
    void volumesInsideAreEjectedFirst_data() {
        QTest::addColumn<QStringList>("inside"); // volumes under Outer, by their labels
        QTest::addColumn<QString>("extra");      // "tmpfs": a tmpfs inside too; "held": the first is held
        QTest::addColumn<QStringList>("order");  // what is ejected, in order; empty: nothing
        QTest::newRow("a volume inside")
            << QStringList{"Inner Disk"} << "" << QStringList{"Inner Disk", "Outer"};
        QTest::newRow("deepest first")
            << QStringList{"A", "A/B", "C"} << "" << QStringList{"B", "A", "C", "Outer"};
        QTest::newRow("a tmpfs inside too") << QStringList{"Inner Disk"} << "tmpfs" << QStringList();
        QTest::newRow("the one inside is held") << QStringList{"Inner Disk"} << "held" << QStringList();
    }
    void volumesInsideAreEjectedFirst() {
        REQUIRE_ISOLATION();
        QFETCH(QStringList, inside);
        QFETCH(QString, extra);
        QFETCH(QStringList, order);
        const QTemporaryDir dir(m_dir.path() + QStringLiteral("/nested-XXXXXX"));
        const QByteArray outerPath = QFile::encodeName(dir.path()) + "/Outer";
        std::vector<std::unique_ptr<LoopVolume>> volumes;
        // Inner ones go before the ones they are in.
        const auto takeDown = qScopeGuard([&] {
            while (!volumes.empty())
                volumes.pop_back();
        });
        volumes.push_back(std::make_unique<LoopVolume>(dir.path(), outerPath, QStringLiteral("Outer")));
        for (const QString& at : inside)
            volumes.push_back(std::make_unique<LoopVolume>(
                dir.path(), outerPath + '/' + QFile::encodeName(at), at.section(QLatin1Char('/'), -1)));
        for (const auto& volume : volumes)
            QVERIFY2(volume->isValid(), qPrintable(volume->error()));
        const QString outer = decodePath(outerPath);
        const QString tmp = outer + QStringLiteral("/tmp");
        if (extra == QLatin1String("tmpfs")) {
            QVERIFY(QDir().mkpath(tmp));
            QCOMPARE(::mount("tmpfs", encodePath(tmp).constData(), "tmpfs", 0, nullptr), 0);
        }
        const auto unmountTmp = qScopeGuard([&] {
            if (isMountedAt(tmp))
                ::umount2(encodePath(tmp).constData(), 0);
        });
        Holder holder;
        if (extra == QLatin1String("held"))
            QVERIFY(holder.start(decodePath(volumes.at(1)->mountPath())));

        const ProgramRun run = shell(QStringLiteral("%1 eject %2").arg(kTovrin, shellQuoted(outer)));
        QString expected;
        for (const QString& name : order) {
            if (name != QLatin1String("Outer"))
                expected += QStringLiteral("%1 is mounted inside Outer: ejecting it first.\n").arg(name);
            expected += QStringLiteral("%1 was safely ejected.\n").arg(name);
        }
        if (extra == QLatin1String("held"))
            expected = QStringLiteral("Inner Disk is mounted inside Outer: ejecting it first.\n");
        QCOMPARE(QString::fromUtf8(run.out), expected);
        QCOMPARE(run.exitCode, order.isEmpty() ? 1 : 0);
        for (const auto& volume : volumes) {
            QCOMPARE(isMountedAt(decodePath(volume->mountPath())), order.isEmpty());
            QCOMPARE(volume->isAttached(), order.isEmpty());
            if (!order.isEmpty())
                volume->markUnmounted();
        }
        if (extra == QLatin1String("tmpfs")) {
            QVERIFY2(
                run.err.contains(QStringLiteral("has \"%1\" mounted inside it\nIt is no external volume; "
                                                "unmount it first: umount %1\n")
                                     .arg(tmp)
                                     .toUtf8()),
                run.err.constData());
            QVERIFY(isMountedAt(tmp));
        }
        if (extra == QLatin1String("held")) {
            QVERIFY2(run.err.contains("Inner Disk was not ejected: it is in use by\n"), run.err.constData());
            QVERIFY2(
                run.err.endsWith("Outer was not ejected: Inner Disk, mounted inside it, is still there.\n"),
                run.err.constData());
            QVERIFY(holder.alive());
        }
    }

    // A refusal that quitting cannot help quits nothing, whatever words its paths hold: the
    // decision is the refusal's kind, never a word of its message.
    void refusalsInAHoldersWordsQuitNothing_data() {
        QTest::addColumn<QByteArray>("volumeName");
        QTest::addColumn<QString>("other"); // where the other mount goes; "inside:" = in the volume
        QTest::addColumn<QString>("option");
        QTest::newRow("bind mount at …/busy") << QByteArray("vol") << "busy"
                                              << "--quit-holders";
        QTest::newRow("mount inside …/in use") << QByteArray("vol") << "inside:in use"
                                               << "--force-quit";
        QTest::newRow("a volume at …/busy disk") << QByteArray("busy disk") << "other"
                                                 << "--force-quit";
        QTest::newRow("dissented by PID 1 (x)") << QByteArray("vol") << "dissented by PID 1 (x)"
                                                << "--force-quit";
        QTest::newRow("a quote and failed:") << QByteArray("vol") << "q\" failed: x"
                                             << "--quit-holders";
    }

    void refusalsInAHoldersWordsQuitNothing() {
        REQUIRE_ISOLATION();
        QFETCH(QByteArray, volumeName);
        QFETCH(QString, other);
        QFETCH(QString, option);
        const QTemporaryDir dir(m_dir.path() + QStringLiteral("/words-XXXXXX"));
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + '/' + volumeName,
                          QStringLiteral("Words"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        const bool inside = other.startsWith(QLatin1String("inside:"));
        const QString target =
            inside ? path + QLatin1Char('/') + other.mid(7) : dir.path() + QLatin1Char('/') + other;
        QVERIFY(QDir().mkpath(target));
        if (inside)
            QCOMPARE(::mount("tmpfs", encodePath(target).constData(), "tmpfs", 0, nullptr), 0);
        else
            QCOMPARE(::mount(encodePath(path).constData(), encodePath(target).constData(), nullptr, MS_BIND,
                             nullptr),
                     0);
        Holder holder;
        QVERIFY(holder.start(path));

        const ProgramRun run =
            shell(QStringLiteral("%1 eject %2 %3").arg(kTovrin, option, shellQuoted(path)));
        const bool unmounted = ::umount2(encodePath(target).constData(), 0) == 0;
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(target.toUtf8()), run.err.constData());
        QVERIFY2(holder.alive(), run.err.constData());
        QVERIFY(isMountedAt(path));
        QVERIFY(unmounted);
    }

    // A file system that lives on in another mount namespace (a container, a service with private
    // mounts) is named as kept there; nothing is quit, least of all what is beside the mount point.
    void aVolumeKeptInAnotherNamespaceQuitsNothing_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("plain") << "";
        QTest::newRow("quit holders") << "--quit-holders";
        QTest::newRow("force quit") << "--force-quit";
    }

    void aVolumeKeptInAnotherNamespaceQuitsNothing() {
        REQUIRE_ISOLATION();
        QFETCH(QString, option);
        const QTemporaryDir dir(m_dir.path() + QStringLiteral("/kept-XXXXXX"));
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/kept", QStringLiteral("Kept"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        Holder keeper; // its own copy of the mounts, the volume among them
        QVERIFY(
            keeper.start(dir.path(), QStringLiteral("exec unshare --mount --propagation private sleep 300")));
        Holder beside; // a file open beside the mount point, on the file system underneath
        QVERIFY(beside.start(dir.path(), QStringLiteral("exec 3>beside.txt; exec sleep 300")));

        const ProgramRun run =
            shell(QStringLiteral("%1 eject %2 %3").arg(kTovrin, option, shellQuoted(path)));
        volume.markUnmounted();
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("still mounted in the private mounts of PID %1 (sleep)")
                                      .arg(keeper.process.processId())
                                      .toUtf8()),
                 run.err.constData());
        QVERIFY(!run.out.contains("safely ejected"));
        QVERIFY(beside.alive());
        QVERIFY(keeper.alive());
    }

    // One file system mounted over another at the same path: the upper one is ejected, the lower
    // one stays, and the eject is not mistaken for a failure because the path still shows a mount.
    void anOverMountIsEjectedAndTheOneBelowKept() {
        REQUIRE_ISOLATION();
        const QByteArray at = QFile::encodeName(m_dir.path()) + "/stacked";
        LoopVolume lower(m_dir.path(), at, QStringLiteral("Lower"));
        QVERIFY2(lower.isValid(), qPrintable(lower.error()));
        LoopVolume upper(m_dir.path(), at, QStringLiteral("Upper"));
        QVERIFY2(upper.isValid(), qPrintable(upper.error()));

        const ProgramRun run = shell(QStringLiteral("%1 eject %2").arg(kTovrin, shellQuoted(decodePath(at))));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.out.contains("Upper was safely ejected"), run.out.constData());
        upper.markUnmounted();
        QVERIFY(!upper.isAttached());
        QVERIFY(isMountedAt(decodePath(at)) && lower.isAttached());
    }

    // Unmounted by someone else while the eject was on its way: the eject still lets go of the
    // device and says the volume is off.
    void anUnmountByAnotherStillEndsInARelease() {
        REQUIRE_ISOLATION();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/raced", QStringLiteral("Raced"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        TestScripts scripts;
        // The forced eject looks for holders first; this lsof unmounts the volume instead of answering.
        const QString lsof = scripts.write(
            QStringLiteral("lsof"), QStringLiteral("umount %1; exit 1").arg(shellQuoted(path)).toUtf8());

        const ProgramRun run = shell(QStringLiteral("%1 eject force %2").arg(kDiskutil, shellQuoted(path)),
                                     {QStringLiteral("TOVRIN_LSOF=") + lsof});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(!isMountedAt(path));
        QVERIFY(!volume.isAttached());
        volume.markUnmounted();
    }

    // Gone from every path is not gone: a lazily detached file system still in use is present.
    void aLazilyDetachedFileSystemIsStillPresent() {
        REQUIRE_ISOLATION();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/lazy", QStringLiteral("Lazy"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        LinuxPlatform platform(LinuxPlatform::Options{.watchMounts = false});
        const auto properties = platform.volumeProperties(path).properties;
        QVERIFY(properties && properties->device);
        const quint64 device = *properties->device;
        auto holder = std::make_unique<Holder>();
        QVERIFY(holder->start(path));

        QCOMPARE(::umount2(encodePath(path).constData(), MNT_DETACH), 0);
        volume.markUnmounted();
        QVERIFY(!platform.fileExists(path));
        QVERIFY(platform.isFileSystemPresent(path, device));

        holder.reset();
        QTRY_VERIFY(!platform.isFileSystemPresent(path, device));
    }

    // A drive that stops taking data while its cache is written out: the eject gives up after the
    // stall limit with a reason, and the volume stays mounted and whole. Once the drive moves
    // again, the eject goes through.
    void aStalledFlushIsGivenUpWithAReason() {
        REQUIRE_ISOLATION();
        LoopVolume outer(m_dir.path(), QFile::encodeName(m_dir.path()) + "/outer", QStringLiteral("Outer"),
                         64);
        QVERIFY2(outer.isValid(), qPrintable(outer.error()));
        const QString outerPath = decodePath(outer.mountPath());
        LoopVolume drive(outerPath, QFile::encodeName(m_dir.path()) + "/slow drive", QStringLiteral("Slow"),
                         32);
        QVERIFY2(drive.isValid(), qPrintable(drive.error()));
        const QString path = decodePath(drive.mountPath());
        {
            QFile file(path + QStringLiteral("/cached.bin"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QByteArray(8 * 1024 * 1024, 'x')) > 0);
        }
        QVERIFY(!runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), outerPath}).isNull());
        struct Thaw {
            QString path;
            ~Thaw() { runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path}); }
        } thaw{outerPath};

        ProgramRun run = shell(QStringLiteral("%1 eject %2").arg(kDiskutil, shellQuoted(path)),
                               {QStringLiteral("TOVRIN_DISKUTIL_STALL_LIMIT=2")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(
                     "the drive took no data for 2 s while its cached data was being written; it is still "
                     "mounted"),
                 run.err.constData());
        QVERIFY(isMountedAt(path));

        QVERIFY(!runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), outerPath}).isNull());
        // The flush that was left waiting ends now; then the volume is free.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return (run = shell(QStringLiteral("%1 eject %2").arg(kDiskutil, shellQuoted(path))))
                           .exitCode == 0;
            },
            30000));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(!isMountedAt(path));
        QVERIFY(!drive.isAttached());
        drive.markUnmounted();
    }

    // While a drive's store stands still the eject says how much is left; thawed, the figure falls
    // and the volume goes. On a terminal that is one line drawn over; elsewhere one plain line.
    void theDataOnItsWayIsShown_data() {
        QTest::addColumn<bool>("debugfs");  // the kernel's count per device can be read
        QTest::addColumn<bool>("tool");     // through the disk tool's output, not in this process
        QTest::addColumn<bool>("terminal"); // standard output and error are a terminal
        QTest::newRow("the device's count, in process, on a terminal") << true << false << true;
        QTest::newRow("the system's count, through the tool, on a terminal") << false << true << true;
        QTest::newRow("not on a terminal") << false << false << false;
    }

    void theDataOnItsWayIsShown() {
        QFETCH(bool, debugfs);
        QFETCH(bool, tool);
        QFETCH(bool, terminal);
        REQUIRE_ISOLATION();
        const QString kernelDebug = QStringLiteral("/sys/kernel/debug");
        struct Unmount {
            QString path;
            ~Unmount() {
                if (!path.isEmpty())
                    runSetupCommand(QStringLiteral("umount"), {path});
            }
        } debugMount;
        if (debugfs) {
            // Inside the test's own mount namespace only.
            QVERIFY(
                !runSetupCommand(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("debugfs"),
                                                           QStringLiteral("debugfs"), kernelDebug})
                     .isNull());
            debugMount.path = kernelDebug;
        }
        LoopVolume outer(m_dir.path(), QFile::encodeName(m_dir.path()) + "/store", QStringLiteral("Store"),
                         256);
        QVERIFY2(outer.isValid(), qPrintable(outer.error()));
        const QString outerPath = decodePath(outer.mountPath());
        LoopVolume drive(outerPath, QFile::encodeName(m_dir.path()) + "/slow stick", QStringLiteral("Slow"),
                         128);
        QVERIFY2(drive.isValid(), qPrintable(drive.error()));
        const QString path = decodePath(drive.mountPath());
        QFile file(path + QStringLiteral("/cached.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(!runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), outerPath}).isNull());
        struct Thaw {
            QString path;
            bool frozen = true;
            void now() {
                if (std::exchange(frozen, false))
                    runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path});
            }
            ~Thaw() { now(); }
        } thaw{outerPath};
        // Written once the drive below takes nothing, so that none of it can have reached it first
        // however loaded the machine is. A quarter of the volume: ext4 waits for writeback itself
        // (which would never end here) once the data on its way nears half of its free space.
        QCOMPARE(file.write(QByteArray(32 * 1000 * 1000, 'x')), qint64(32 * 1000 * 1000));
        file.close();

        QStringList environment{QStringLiteral("TOVRIN_DISKUTIL_STALL_LIMIT=100")};
        if (tool)
            environment.append(QStringLiteral("TOVRIN_DISKUTIL=") + kDiskutil);
        const QString command = QStringLiteral("%1 eject %2").arg(kTovrin, shellQuoted(path));
        QProcess eject;
        eject.setProcessEnvironment(terminalEnvironment(environment));
        if (terminal) {
            // script gives it a terminal; both streams come back through it.
            eject.start(QStringLiteral("script"),
                        {QStringLiteral("-qefc"), command, QStringLiteral("/dev/null")});
        } else {
            eject.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        }
        const auto stop = qScopeGuard([&eject] {
            eject.kill();
            eject.waitForFinished(5000);
        });
        QVERIFY(eject.waitForStarted(5000));
        QByteArray out;
        QByteArray err;
        const auto readOn = [&] {
            out += eject.readAllStandardOutput();
            err += eject.readAllStandardError();
        };
        // "Writing cached data… [about ]N MB left", in megabytes.
        static const QRegularExpression figure(
            QStringLiteral("Writing cached data… (about )?([0-9.]+) (kB|MB|GB) left"));
        const auto figures = [&out] {
            QList<std::pair<bool, double>> seen; // about, megabytes
            for (auto it = figure.globalMatch(QString::fromUtf8(out)); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                const double scale = m.captured(3) == QLatin1String("kB")   ? 0.001
                                     : m.captured(3) == QLatin1String("GB") ? 1000
                                                                            : 1;
                seen.append({m.hasCaptured(1), m.captured(2).toDouble() * scale});
            }
            return seen;
        };
        const QByteArray plainLine = "Writing cached data...\n";
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         readOn();
                         return terminal ? !figures().isEmpty() : err.contains(plainLine);
                     },
                     60000),
                 (out + err).constData());
        if (terminal) {
            // The whole file stands still on its way; the system's count holds others' data too.
            const auto [about, megabytes] = figures().first();
            QCOMPARE(about, !debugfs);
            QVERIFY2(megabytes >= 30, (out + err).constData());
        }
        thaw.now();
        QVERIFY(QTest::qWaitFor(
            [&] {
                readOn();
                return eject.state() == QProcess::NotRunning;
            },
            60000));
        readOn();
        QVERIFY2(eject.exitStatus() == QProcess::NormalExit && eject.exitCode() == 0,
                 (out + err).constData());
        QVERIFY2(out.contains("Slow was safely ejected."), (out + err).constData());
        if (terminal) {
            const auto seen = figures();
            QVERIFY2(seen.last().second < seen.first().second, out.constData());
            // One line, drawn over until the eject ends it.
            const QByteArray drawn = out.mid(out.indexOf("Writing cached data…"));
            QCOMPARE(drawn.left(drawn.indexOf("Slow was safely ejected.")).count('\n'), 1);
        } else {
            QCOMPARE(err.count(plainLine), 1);
            QVERIFY2(!err.contains('\r') && !err.contains("left"), err.constData());
        }
        QVERIFY(!isMountedAt(path));
        drive.markUnmounted();
    }

    // A frozen file system is never unmounted: it would stay frozen, and its drive held, with no
    // mount left to thaw it from. Thawed, it ejects.
    void aFrozenFileSystemIsThawedFirst() {
        REQUIRE_ISOLATION();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/frozen stick",
                          QStringLiteral("Ice"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        QVERIFY(!runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), path}).isNull());
        struct Thaw {
            QString path;
            bool frozen = true;
            ~Thaw() {
                if (frozen)
                    runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path});
            }
        } thaw{path};

        for (const QString& program : {kTovrin, kDiskutil}) {
            const ProgramRun run = shell(QStringLiteral("%1 eject %2").arg(program, shellQuoted(path)));
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(
                         QStringLiteral("it is frozen (fsfreeze), and unmounted so it would stay frozen "
                                        "with no mount to thaw it from; thaw it first (fsfreeze -u \"%1\")")
                             .arg(path)
                             .toUtf8()),
                     run.err.constData());
            QVERIFY(isMountedAt(path));
        }
        QVERIFY(!runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path}).isNull());
        thaw.frozen = false;
        const ProgramRun run = shell(QStringLiteral("%1 eject %2").arg(kTovrin, shellQuoted(path)));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY(!isMountedAt(path));
        volume.markUnmounted();
    }

    // The kernel tells a write error only to the first flush that asks. One that another program's
    // sync took first, or that an earlier eject already reported, still keeps the volume from being
    // called safely ejected. (The drive's store is a small tmpfs that runs full.)
    void aWriteErrorTakenByAnotherIsNotForgotten_data() {
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<bool>("otherSyncFirst");
        QTest::newRow("ext4, another program's sync saw it") << QStringLiteral("ext4") << true;
        QTest::newRow("ext4, a second eject") << QStringLiteral("ext4") << false;
        // btrfs counts no error of a full store: only what Tovrin saw tells.
        QTest::newRow("btrfs, a second eject") << QStringLiteral("btrfs") << false;
    }
    void aWriteErrorTakenByAnotherIsNotForgotten() {
        REQUIRE_ISOLATION();
        QFETCH(QString, fileSystem);
        QFETCH(bool, otherSyncFirst);
        if (QStandardPaths::findExecutable(QStringLiteral("mkfs.") + fileSystem, {"/usr/sbin", "/sbin"})
                .isEmpty())
            QSKIP("mkfs for this file system is not installed");
        const QByteArray store = QFile::encodeName(m_dir.path()) + "/small store";
        QVERIFY(QDir().mkpath(decodePath(store)));
        QCOMPARE(::mount("tovrin-test", store.constData(), "tmpfs", 0, "size=48m"), 0);
        const auto unmountStore = qScopeGuard([&] { ::umount2(store.constData(), MNT_DETACH); });
        {
            LoopVolume volume(decodePath(store), QFile::encodeName(m_dir.path()) + "/failing",
                              QStringLiteral("Fails"), 160, fileSystem);
            QVERIFY2(volume.isValid(), qPrintable(volume.error()));
            const QString path = decodePath(volume.mountPath());
            // Seen while it was well: its counts are noted as a desktop's list would.
            QCOMPARE(shell(QStringLiteral("%1 list").arg(kTovrin)).exitCode, 0);
            {
                QFile file(path + QStringLiteral("/big.bin"));
                QVERIFY(file.open(QIODevice::WriteOnly));
                for (int i = 0; i < 96; ++i)
                    QVERIFY(file.write(QByteArray(1024 * 1024, char('a' + i % 26))) > 0);
            }
            if (otherSyncFirst) {
                const ProgramRun sync = shell(QStringLiteral("sync -f %1").arg(shellQuoted(path)));
                QVERIFY2(sync.exitCode != 0, "the store should have run full");
            } else {
                const ProgramRun first = shell(QStringLiteral("%1 eject %2").arg(kTovrin, shellQuoted(path)));
                QCOMPARE(first.exitCode, 1);
                QVERIFY2(first.err.contains("data may be lost"), first.err.constData());
            }
            const ProgramRun again = shell(QStringLiteral("%1 eject %2").arg(kTovrin, shellQuoted(path)));
            QCOMPARE(again.exitCode, 1);
            QVERIFY2(!again.out.contains("safely ejected"), again.out.constData());
            QVERIFY2(again.err.contains("since it was mounted: data may be lost"), again.err.constData());
            QVERIFY(isMountedAt(path));
            // And the list says so until it is gone.
            const QJsonObject listed =
                listedVolume(shell(kTovrin + QStringLiteral(" list --json")).out, path);
            QVERIFY2(listed.value(QStringLiteral("lostWrites"))
                         .toString()
                         .endsWith(QLatin1String("since it was mounted")),
                     QJsonDocument(listed).toJson().constData());
        }
    }

    // A look that failed is "unknown", never "not in use".
    void aFailedLookIsUnknownNotFree() {
        REQUIRE_ISOLATION();
        LoopVolume volume(m_dir.path(), QFile::encodeName(m_dir.path()) + "/unknown",
                          QStringLiteral("Unknown"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        Holder holder;
        QVERIFY(holder.start(path));
        TestScripts scripts;
        const QString crashing = scripts.write(QStringLiteral("lsof"), "kill -SEGV $$");
        const QStringList env{QStringLiteral("TOVRIN_LSOF=") + crashing};

        const ProgramRun text = shell(kTovrin + QStringLiteral(" list"), env);
        QCOMPARE(text.exitCode, 0);
        const QString listed = QString::fromUtf8(text.out);
        const auto at = listed.indexOf(QStringLiteral("path: ") + path + QLatin1Char('\n'));
        QVERIFY2(at >= 0, text.out.constData());
        QVERIFY2(listed.mid(at).section(QLatin1Char('\n'), 2, 2) ==
                     QStringLiteral("    holders unknown: lsof was ended by signal 11"),
                 text.out.constData());

        QJsonObject entry = listedVolume(shell(kTovrin + QStringLiteral(" list --json"), env).out, path);
        QCOMPARE(entry.value(QStringLiteral("holdersComplete")), QJsonValue(false));
        QCOMPARE(entry.value(QStringLiteral("holdersNote")).toString(),
                 QStringLiteral("lsof was ended by signal 11"));

        entry = listedVolume(shell(kTovrin + QStringLiteral(" list --json")).out, path);
        QCOMPARE(entry.value(QStringLiteral("holdersComplete")), QJsonValue(true));
        const QJsonArray holders = entry.value(QStringLiteral("blockingProcesses")).toArray();
        QCOMPARE(holders.size(), 1);
        QCOMPARE(holders.first().toObject().value(QStringLiteral("pid")).toInt(),
                 int(holder.process.processId()));
    }

    // Names that would drive the terminal, and tools that flood their output, stay harmless.
    void hostileNamesAndFloodsStayHarmless() {
        REQUIRE_ISOLATION();
        const QByteArray mountPath = QFile::encodeName(m_dir.path()) + "/clear\x1b[2Jscreen";
        LoopVolume volume(m_dir.path(), mountPath, QString::fromLatin1("\x1b]0;pwned\x07"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        TestScripts scripts;
        const QString flood = scripts.write(QStringLiteral("pgrep"), "exec seq 2 5000000");

        const ProgramRun text = shell(kTovrin + QStringLiteral(" list"));
        QVERIFY(!text.out.contains('\x1b') && !text.out.contains('\x07'));
        QVERIFY2(text.out.contains("\\x1b]0;pwned\\x07") && text.out.contains("clear\\x1b[2Jscreen"),
                 text.out.constData());

        const ProgramRun json =
            shell(kTovrin + QStringLiteral(" list --json"),
                  {QStringLiteral("TOVRIN_PGREP=") + flood, QStringLiteral("TOVRIN_BACKUPUTIL=")});
        QCOMPARE(json.exitCode, 0);
        QVERIFY2(json.out.size() < 256 * 1024, QByteArray::number(json.out.size()).constData());
        const QJsonObject ours = listedVolume(json.out, decodePath(mountPath));
        QVERIFY(!ours.isEmpty());
        // The flood named every pid there is; none of them is a backup program holding the volume.
        QCOMPARE(ours.value(QStringLiteral("blockingProcesses")).toArray(), QJsonArray());

        const ProgramRun eject =
            shell(kTovrin + QStringLiteral(" eject ") + shellQuoted(decodePath(mountPath)));
        QCOMPARE(eject.exitCode, 0);
        QVERIFY(!eject.out.contains('\x1b') && eject.out.contains("\\x1b]0;pwned\\x07 was safely ejected"));
        volume.markUnmounted();
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(SafetyTest)
#include "SafetyTest.moc"
