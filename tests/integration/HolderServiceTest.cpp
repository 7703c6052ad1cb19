#include "platform/linux/ProcStat.h"
#include "support/PathCodec.h"

#include "DesktopUser.h"
#include "LoopVolume.h"
#include "PrivateSystemBus.h"
#include "ProcessChecks.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace tovrin;
using namespace tovrin::test;

namespace {

#define REQUIRE(reason)                                                                                      \
    do {                                                                                                     \
        const QString why = (reason);                                                                        \
        if (!why.isEmpty())                                                                                  \
            QSKIP(qPrintable(why));                                                                          \
    } while (0)

const DesktopUser kDesktopUser = DesktopUser::desktop();
const DesktopUser kOutsider = DesktopUser::outsider();

const QString kTovrin = QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin");

// A folder every user may enter (the bus socket lives there) and a home for the desktop user.
void openToEveryone(const QTemporaryDir& dir) {
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    QDir(dir.path()).mkdir(QStringLiteral("home"));
    ::chmod(QFile::encodeName(dir.path() + QStringLiteral("/home")).constData(), 0777);
}

ProgramRun runAs(const DesktopUser& user, const PrivateBus& bus, const QString& program,
                 const QStringList& arguments, const QString& home) {
    QProcessEnvironment environment = terminalEnvironment({QStringLiteral("HOME=") + home});
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    QStringList all = user.setpriv();
    all.append(program);
    all += arguments;
    return runProgram(QStringLiteral("setpriv"), all, environment);
}

// A method of the holder service called by `user` with gdbus (whose byte strings end in a NUL, as
// GLib's clients send paths).
ProgramRun callService(const DesktopUser& user, const PrivateBus& bus, const QString& method,
                       const QStringList& arguments, const QString& home) {
    QStringList all{QStringLiteral("call"),
                    QStringLiteral("--system"),
                    QStringLiteral("--dest"),
                    QStringLiteral("app.tovrin.Holders"),
                    QStringLiteral("--object-path"),
                    QStringLiteral("/app/tovrin/Holders"),
                    QStringLiteral("--method"),
                    QStringLiteral("app.tovrin.Holders1.") + method,
                    QStringLiteral("--")};
    all += arguments;
    return runAs(user, bus, QStringLiteral("gdbus"), all, home);
}

QString byteString(const QString& path) {
    return QStringLiteral("b'%1'").arg(path);
}

// A root process whose working directory is `folder`.
struct RootHolder {
    QProcess process;
    explicit RootHolder(const QString& folder) {
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("/bin/sleep"), {QStringLiteral("300")});
        process.waitForStarted(5000);
    }
    ~RootHolder() {
        process.kill();
        process.waitForFinished(5000);
    }
    pid_t pid() const { return pid_t(process.processId()); }
    quint64 startTime() const {
        const auto info = readProcStat(pid());
        return info ? info->startTime : 0;
    }
    bool gone() { return process.state() == QProcess::NotRunning || process.waitForFinished(0); }
};

// The entry of `tovrin list --json` for the volume at `path`.
QJsonObject listed(const QByteArray& json, const QString& path) {
    for (const QJsonValue& volume : QJsonDocument::fromJson(json).array()) {
        if (volume[QStringLiteral("path")].toString() == path)
            return volume.toObject();
    }
    return {};
}

bool namesHolder(const QJsonObject& volume, pid_t pid, const QString& name, const QString& user) {
    for (const QJsonValue& holder : volume[QStringLiteral("blockingProcesses")].toArray()) {
        if (holder[QStringLiteral("pid")].toInt() == pid)
            return holder[QStringLiteral("name")].toString() == name &&
                   holder[QStringLiteral("user")].toString() == user;
    }
    return false;
}

} // namespace

class HolderServiceTest : public QObject {
    Q_OBJECT
private slots:
    void aDesktopUserSeesEveryHolderThroughTheService() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(LoopVolume::unavailableReason());
        QTemporaryDir dir;
        openToEveryone(dir);
        const QString home = dir.path() + QStringLiteral("/home");
        PrivateSystemBus bus(dir.path(), holderServiceBusPolicy(true));
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QVERIFY2(bus.startRealPolkit(holderServiceActions(), desktopUserRules(QStringLiteral("NO"))),
                 qPrintable(bus.error()));
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/held volume", QStringLiteral("Held"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        RootHolder holder(path);
        QVERIFY(holder.startTime() != 0);

        const ProgramRun seen =
            runAs(kDesktopUser, bus, kTovrin, {QStringLiteral("list"), QStringLiteral("--json")}, home);
        QVERIFY2(seen.exitCode == 0, seen.err.constData());
        const QJsonObject entry = listed(seen.out, path);
        QVERIFY2(namesHolder(entry, holder.pid(), QStringLiteral("sleep"), QStringLiteral("root")),
                 seen.out.constData());
        QCOMPARE(entry[QStringLiteral("holdersComplete")].toBool(false), true);

        // Someone polkit does not allow gets no answer, and Tovrin says it could not see everything.
        const ProgramRun outsider =
            runAs(kOutsider, bus, kTovrin, {QStringLiteral("list"), QStringLiteral("--json")}, home);
        QVERIFY2(outsider.exitCode == 0, outsider.err.constData());
        QCOMPARE(listed(outsider.out, path)[QStringLiteral("holdersComplete")].toBool(true), false);
        const ProgramRun asked =
            callService(kOutsider, bus, QStringLiteral("ListHolders"), {byteString(path)}, home);
        QVERIFY(asked.exitCode != 0);
        QVERIFY2(asked.err.contains("app.tovrin.Holders1.Error.NotAuthorized"), asked.err.constData());

        // Only external volumes: not the root file system, not a folder on it.
        for (const QString& other : {QStringLiteral("/"), dir.path(), path + QStringLiteral("/..")}) {
            const ProgramRun refused =
                callService(kDesktopUser, bus, QStringLiteral("ListHolders"), {byteString(other)}, home);
            QVERIFY(refused.exitCode != 0);
            QVERIFY2(refused.err.contains("app.tovrin.Holders1.Error.NotExternal"), qPrintable(other));
        }
        const ProgramRun direct =
            callService(kDesktopUser, bus, QStringLiteral("ListHolders"), {byteString(path)}, home);
        QVERIFY2(direct.exitCode == 0, direct.err.constData());
        QVERIFY2(direct.out.contains(QStringLiteral("(%1, uint64 %2, 'sleep', b'%3', uint32 0)")
                                         .arg(holder.pid())
                                         .arg(holder.startTime())
                                         .arg(path)
                                         .toUtf8()),
                 direct.out.constData());

        // Without the service on the bus, the same look cannot see root's holder, and says so.
        QTemporaryDir bare;
        openToEveryone(bare);
        PrivateSystemBus without(bare.path(), holderServiceBusPolicy(false));
        QVERIFY2(without.isValid(), qPrintable(without.error()));
        const ProgramRun alone =
            runAs(kDesktopUser, without, kTovrin, {QStringLiteral("list"), QStringLiteral("--json")}, home);
        QVERIFY2(alone.exitCode == 0, alone.err.constData());
        const QJsonObject unseen = listed(alone.out, path);
        QCOMPARE(unseen[QStringLiteral("holdersComplete")].toBool(true), false);
        QVERIFY(!unseen[QStringLiteral("holdersNote")].toString().isEmpty());
        QVERIFY(!namesHolder(unseen, holder.pid(), QStringLiteral("sleep"), QStringLiteral("root")));
    }

    void quittingAnotherUsersHolderTakesTheAdministratorAndTheRightProcess() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(LoopVolume::unavailableReason());
        QTemporaryDir dir;
        openToEveryone(dir);
        const QString home = dir.path() + QStringLiteral("/home");
        PrivateSystemBus bus(dir.path(), holderServiceBusPolicy(true));
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        // The administrator's prompt answers yes.
        QVERIFY2(bus.startRealPolkit(holderServiceActions(), desktopUserRules(QStringLiteral("YES"))),
                 qPrintable(bus.error()));
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/quit volume", QStringLiteral("Quit"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        RootHolder holder(path);
        RootHolder bystander(dir.path()); // root's too, but on no external volume
        const QString pid = QString::number(holder.pid());
        const QString startTime = QString::number(holder.startTime());

        struct Refusal {
            QStringList arguments;
            QByteArray error;
        };
        const QList<Refusal> refusals{
            {{pid, QString::number(holder.startTime() + 1), QStringLiteral("false")}, "Error.NoSuchProcess"},
            {{QString::number(bystander.pid()), QString::number(bystander.startTime()),
              QStringLiteral("true")},
             "Error.NotHolding"},
            {{QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("true")}, "Error.Refused"},
        };
        for (const Refusal& refusal : refusals) {
            const ProgramRun run =
                callService(kDesktopUser, bus, QStringLiteral("QuitHolder"), refusal.arguments, home);
            QVERIFY2(run.err.contains(refusal.error), run.err.constData());
        }
        QVERIFY(!holder.gone());
        QVERIFY(!bystander.gone());

        // The outsider is refused even with the right process.
        const ProgramRun outsider = callService(kOutsider, bus, QStringLiteral("QuitHolder"),
                                                {pid, startTime, QStringLiteral("false")}, home);
        QVERIFY2(outsider.err.contains("Error.NotAuthorized"), outsider.err.constData());
        QVERIFY(!holder.gone());

        const ProgramRun quit = callService(kDesktopUser, bus, QStringLiteral("QuitHolder"),
                                            {pid, startTime, QStringLiteral("false")}, home);
        QVERIFY2(quit.exitCode == 0, quit.err.constData());
        QTRY_VERIFY(holder.gone());
        QVERIFY(!bystander.gone());
    }

    void withoutTheAdministratorsConsentNothingIsQuit() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(LoopVolume::unavailableReason());
        QTemporaryDir dir;
        openToEveryone(dir);
        const QString home = dir.path() + QStringLiteral("/home");
        PrivateSystemBus bus(dir.path(), holderServiceBusPolicy(true));
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        // polkit wants the administrator's password, and no agent is there to ask for it.
        QVERIFY2(
            bus.startRealPolkit(holderServiceActions(), desktopUserRules(QStringLiteral("AUTH_ADMIN_KEEP"))),
            qPrintable(bus.error()));
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/kept volume", QStringLiteral("Kept"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        RootHolder holder(path);

        const ProgramRun quit = callService(
            kDesktopUser, bus, QStringLiteral("QuitHolder"),
            {QString::number(holder.pid()), QString::number(holder.startTime()), QStringLiteral("true")},
            home);
        QVERIFY2(quit.err.contains("Error.NotAuthorized"), quit.err.constData());
        // Tovrin's own quit goes the same way: refused, and nothing is ejected.
        const ProgramRun eject = runAs(kDesktopUser, bus, kTovrin,
                                       {QStringLiteral("eject"), QStringLiteral("--force-quit"), path}, home);
        QCOMPARE(eject.exitCode, 1);
        QVERIFY(!holder.gone());
        QVERIFY(isMountedAt(path));
    }

    void aDesktopUserEjectsAStickHeldByRoot() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(PrivateSystemBus::unavailableReason(true));
        REQUIRE(LoopVolume::unavailableReason());
        QTemporaryDir dir;
        openToEveryone(dir);
        const QString home = dir.path() + QStringLiteral("/home");
        PrivateSystemBus bus(dir.path(), holderServiceBusPolicy(true));
        QVERIFY2(bus.isValid(), qPrintable(bus.error()));
        QVERIFY2(bus.startRealPolkit(holderServiceActions(), desktopUserRules(QStringLiteral("YES"))),
                 qPrintable(bus.error()));
        QVERIFY2(bus.startUdev(), qPrintable(bus.error()));
        QVERIFY2(bus.startUdisks(), qPrintable(bus.error()));
        LoopVolume volume(dir.path(), QFile::encodeName(dir.path()) + "/stick", QStringLiteral("Stick"));
        QVERIFY2(volume.isValid(), qPrintable(volume.error()));
        const QString path = decodePath(volume.mountPath());
        const QString loop = volume.device().section(QLatin1Char('/'), -1);
        const auto udevadm = [&loop](const QString& action) {
            // Only this test's own device is announced to udev.
            runSetupCommand(QStringLiteral("udevadm"),
                            {QStringLiteral("trigger"), QStringLiteral("--action=") + action,
                             QStringLiteral("/sys/class/block/") + loop});
            runSetupCommand(QStringLiteral("udevadm"),
                            {QStringLiteral("settle"), QStringLiteral("--timeout=10")});
        };
        udevadm(QStringLiteral("add"));
        QTRY_VERIFY_WITH_TIMEOUT(
            !bus.call(QStringLiteral("org.freedesktop.UDisks2"),
                      QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + loop,
                      QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                      {QStringLiteral("org.freedesktop.UDisks2.Filesystem"), QStringLiteral("MountPoints")})
                 .isNull(),
            10000);
        RootHolder holder(path);

        // Blocked, with root's program named, not "not in use" and a bare refusal from udisks.
        const ProgramRun plain = runAs(kDesktopUser, bus, kTovrin, {QStringLiteral("eject"), path}, home);
        QCOMPARE(plain.exitCode, 1);
        QVERIFY2(plain.err.contains(
                     QStringLiteral(" %1  sleep  %2  (user root)").arg(holder.pid()).arg(path).toUtf8()),
                 plain.err.constData());
        QVERIFY(isMountedAt(path));

        const ProgramRun quit =
            runAs(kDesktopUser, bus, kTovrin,
                  {QStringLiteral("eject"), QStringLiteral("--quit-holders"), path}, home);
        QVERIFY2(quit.exitCode == 0, quit.err.constData() + quit.out);
        QVERIFY(holder.gone());
        QVERIFY(!isMountedAt(path));
        volume.markUnmounted();
        udevadm(QStringLiteral("remove"));
    }
};

QTEST_GUILESS_MAIN(HolderServiceTest)
#include "HolderServiceTest.moc"
