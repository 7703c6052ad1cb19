#include "platform/linux/proc/ProcStat.h"
#include "support/PathCodec.h"

#include "DesktopUser.h"
#include "LoopVolume.h"
#include "PrivateSystemBus.h"
#include "ProcessChecks.h"
#include "ProgramRun.h"
#include "Require.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <list>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace tovrin;
using namespace tovrin::test;

namespace {

const DesktopUser kDesktopUser = DesktopUser::desktop();
const DesktopUser kOutsider = DesktopUser::outsider();

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

quint64 startTimeOf(pid_t pid) {
    const auto info = readProcStat(pid);
    return info && !info->ended ? info->startTime : 0;
}

QString byteString(const QString& path) {
    return QStringLiteral("b'%1'").arg(path);
}

// Lets `uid` search `folder` through an ACL entry alone, as `setfacl -m u:UID:x` would.
bool grantSearch(const QString& folder, uid_t uid) {
    struct Entry {
        quint16 tag;
        quint16 permissions;
        quint32 id;
    };
    // The kernel's form: a version, then user, named user, group, mask and other, in that order.
    const quint32 version = 2;
    const Entry entries[] = {{0x01, 7, ~0U}, {0x02, 1, uid}, {0x04, 0, ~0U}, {0x10, 1, ~0U}, {0x20, 0, ~0U}};
    QByteArray acl(reinterpret_cast<const char*>(&version), sizeof version);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return ::setxattr(QFile::encodeName(folder).constData(), "system.posix_acl_access", acl.constData(),
                      size_t(acl.size()), 0) == 0;
}

// A root `sleep` working in `folder`, after `script` (for a folder whose name Qt cannot pass).
struct RootHolder {
    QProcess process;
    explicit RootHolder(const QString& folder, const QString& script = QStringLiteral("exec sleep 300")) {
        process.setWorkingDirectory(folder);
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        if (process.waitForStarted(5000))
            waitUntilNamed(pid(), QStringLiteral("sleep"));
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

// The machine as a desktop user meets it: a system bus with the holder service as installed, the
// machine's polkitd with the desktop user's rules (`quitAnswer` standing for the administrator's
// password prompt), and an external volume held by a program of root's.
struct Desktop {
    QTemporaryDir dir;
    QString home;
    std::unique_ptr<PrivateSystemBus> bus;
    std::unique_ptr<LoopVolume> volume;
    QString path;
    std::unique_ptr<RootHolder> holder;
    QString error;

    bool start(const QString& quitAnswer, const QByteArray& volumeName, bool withUdisks = false) {
        // The bus's socket lives here: open to the user, and to polkitd, which leaves root.
        ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
        home = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        ::chmod(QFile::encodeName(home).constData(), 0777);
        bus = std::make_unique<PrivateSystemBus>(dir.path(), holderServiceBusPolicy(true));
        if (!bus->isValid() || !bus->startRealPolkit(holderServiceActions(), desktopUserRules(quitAnswer)) ||
            (withUdisks && (!bus->startUdev() || !bus->startUdisks()))) {
            error = bus->error();
            return false;
        }
        volume = std::make_unique<LoopVolume>(dir.path(), QFile::encodeName(dir.path()) + '/' + volumeName,
                                              QString::fromUtf8(volumeName));
        if (!volume->isValid()) {
            error = volume->error();
            return false;
        }
        path = decodePath(volume->mountPath());
        if (withUdisks && !bus->announce(device())) {
            error = bus->error();
            return false;
        }
        holder = std::make_unique<RootHolder>(path);
        return holder->startTime() != 0;
    }
    QString device() const { return volume->device().section(QLatin1Char('/'), -1); }

    // `program` run by `user`, on this bus (`on`: another one).
    ProgramRun run(const DesktopUser& user, const QString& program, const QStringList& arguments,
                   const PrivateBus* on = nullptr) const {
        QProcessEnvironment environment = terminalEnvironment({QStringLiteral("HOME=") + home});
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), (on ? on : bus.get())->address());
        QStringList all = user.setpriv();
        all.append(program);
        all += arguments;
        return runProgram(QStringLiteral("setpriv"), all, environment);
    }
    ProgramRun tovrin(const DesktopUser& user, const QStringList& arguments,
                      const PrivateBus* on = nullptr) const {
        return run(user, QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin"), arguments, on);
    }
    // A method of the holder service called with gdbus, whose byte strings end in a NUL, as GLib's
    // clients send paths.
    ProgramRun call(const DesktopUser& user, const QString& method, const QStringList& arguments) const {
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
        return run(user, QStringLiteral("gdbus"), all);
    }
};

} // namespace

class HolderServiceTest : public QObject {
    Q_OBJECT
private slots:
    void aDesktopUserSeesEveryHolderThroughTheService() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(LoopVolume::unavailableReason());
        Desktop desktop;
        QVERIFY2(desktop.start(QStringLiteral("NO"), "held volume"), qPrintable(desktop.error));
        const QString& path = desktop.path;
        const RootHolder& holder = *desktop.holder;
        const QStringList list{QStringLiteral("list"), QStringLiteral("--json")};

        const ProgramRun seen = desktop.tovrin(kDesktopUser, list);
        QVERIFY2(seen.exitCode == 0, seen.err.constData());
        const QJsonObject entry = listed(seen.out, path);
        QVERIFY2(namesHolder(entry, holder.pid(), QStringLiteral("sleep"), QStringLiteral("root")),
                 seen.out.constData());
        QCOMPARE(entry[QStringLiteral("holdersComplete")].toBool(false), true);

        // A path with a newline, a quote and a byte that is no UTF-8 goes to the service and back intact.
        LoopVolume odd(desktop.dir.path(), QFile::encodeName(desktop.dir.path()) + "/odd \"name\"\nvol\xe9");
        QVERIFY2(odd.isValid(), qPrintable(odd.error()));
        const QString oddPath = decodePath(odd.mountPath());
        RootHolder oddHolder(desktop.dir.path(), QStringLiteral("cd ./odd* && exec sleep 300"));
        QVERIFY(oddHolder.startTime() != 0);
        const ProgramRun both = desktop.tovrin(kDesktopUser, list);
        QVERIFY2(both.exitCode == 0, both.err.constData());
        const QJsonObject oddEntry = listed(both.out, oddPath);
        QVERIFY2(namesHolder(oddEntry, oddHolder.pid(), QStringLiteral("sleep"), QStringLiteral("root")),
                 both.out.constData());
        QCOMPARE(oddEntry[QStringLiteral("holdersComplete")].toBool(false), true);

        // Someone polkit does not allow gets no answer, and Tovrin says it could not see everything.
        const ProgramRun outsider = desktop.tovrin(kOutsider, list);
        QVERIFY2(outsider.exitCode == 0, outsider.err.constData());
        QCOMPARE(listed(outsider.out, path)[QStringLiteral("holdersComplete")].toBool(true), false);
        const ProgramRun asked = desktop.call(kOutsider, QStringLiteral("ListHolders"), {byteString(path)});
        QVERIFY2(asked.err.contains("app.tovrin.Holders1.Error.NotAuthorized"), asked.err.constData());

        // Only external volumes: not the root file system, not a folder on it.
        for (const QString& other : {QStringLiteral("/"), desktop.dir.path(), path + QStringLiteral("/..")}) {
            const ProgramRun refused =
                desktop.call(kDesktopUser, QStringLiteral("ListHolders"), {byteString(other)});
            QVERIFY2(refused.err.contains("app.tovrin.Holders1.Error.NotExternal"), qPrintable(other));
        }
        const ProgramRun direct =
            desktop.call(kDesktopUser, QStringLiteral("ListHolders"), {byteString(path)});
        QVERIFY2(direct.exitCode == 0, direct.err.constData());
        QVERIFY2(direct.out.contains(QStringLiteral("(%1, uint64 %2, 'sleep', b'%3', uint32 0)")
                                         .arg(holder.pid())
                                         .arg(holder.startTime())
                                         .arg(path)
                                         .toUtf8()),
                 direct.out.constData());
        // Several paths in one question, answered in order; what is no external volume says so.
        const ProgramRun several = desktop.call(
            kDesktopUser, QStringLiteral("ListHoldersOf"),
            {QStringLiteral("[%1, %2, %1]").arg(byteString(path), byteString(QStringLiteral("/")))});
        QVERIFY2(several.exitCode == 0, several.err.constData());
        // (gdbus names each type once, where it first appears)
        const QString expected =
            QStringLiteral("([(true, [(%1, uint64 %2, 'sleep', b'%3', uint32 0)], true, uint32 0), "
                           "(false, [], true, 0), "
                           "(true, [(%1, %2, 'sleep', b'%3', 0)], true, 0)],)")
                .arg(holder.pid())
                .arg(holder.startTime())
                .arg(path);
        QCOMPARE(QString::fromUtf8(several.out.trimmed()), expected);

        // Without the service on the bus, the same look cannot see root's holder, and says so.
        const QString bareDir = desktop.dir.filePath(QStringLiteral("bare"));
        QDir().mkpath(bareDir);
        PrivateSystemBus without(bareDir, holderServiceBusPolicy(false));
        QVERIFY2(without.isValid(), qPrintable(without.error()));
        ::chmod(QFile::encodeName(bareDir).constData(), 0755);
        const ProgramRun alone = desktop.tovrin(kDesktopUser, list, &without);
        QVERIFY2(alone.exitCode == 0, alone.err.constData());
        const QJsonObject unseen = listed(alone.out, path);
        QCOMPARE(unseen[QStringLiteral("holdersComplete")].toBool(true), false);
        QVERIFY(!unseen[QStringLiteral("holdersNote")].toString().isEmpty());
        QVERIFY(!namesHolder(unseen, holder.pid(), QStringLiteral("sleep"), QStringLiteral("root")));
    }

    // Root's programs working in folders on the volume: the desktop user is told each one's program
    // and user, and its folder only where it could find that folder itself (as the kernel decides,
    // its group and ACLs included); elsewhere the holder is shown on the volume. The mount a FUSE
    // daemon serves in a folder closed to the user stays unnamed too.
    void aDesktopUserIsToldOnlyThePathsItCouldReach() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(LoopVolume::unavailableReason());
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        QVERIFY2(!bindfs.isEmpty(), "bindfs is a test package");
        Desktop desktop;
        QVERIFY2(desktop.start(QStringLiteral("NO"), "shared stick"), qPrintable(desktop.error));
        const passwd* user = ::getpwnam(qPrintable(kDesktopUser.name));
        QVERIFY(user);
        struct Case {
            const char* folder; // the holder works in `folder/inside`; `folder` gets the mode
            const char* inside;
            mode_t mode;
            bool usersGroup; // `folder` belongs to the user's group
            bool acl;        // the user may search `folder` through an ACL entry
            bool reached;
        };
        const QList<Case> cases{
            {"bob-private", "salary 2025", 0700, false, false, false},
            {"shared", "reports", 0755, false, false, true},
            {"team", "plans", 0710, true, false, true},
            {"granted", "notes", 0700, false, true, true},
        };
        std::list<RootHolder> holders;
        for (const Case& c : cases) {
            const QString folder = desktop.path + QLatin1Char('/') + QLatin1String(c.folder);
            QVERIFY(QDir().mkpath(folder + QLatin1Char('/') + QLatin1String(c.inside)));
            const QByteArray name = QFile::encodeName(folder);
            QVERIFY(::chown(name.constData(), 0, c.usersGroup ? user->pw_gid : 0) == 0);
            QVERIFY(::chmod(name.constData(), c.mode) == 0);
            QVERIFY(!c.acl || grantSearch(folder, user->pw_uid));
            QVERIFY(holders.emplace_back(folder + QLatin1Char('/') + QLatin1String(c.inside)).startTime() !=
                    0);
        }

        const ProgramRun json =
            desktop.tovrin(kDesktopUser, {QStringLiteral("list"), QStringLiteral("--json")});
        QVERIFY2(json.exitCode == 0, json.err.constData());
        const ProgramRun text = desktop.tovrin(kDesktopUser, {QStringLiteral("list")});
        QVERIFY2(text.exitCode == 0, text.err.constData());
        const ProgramRun direct =
            desktop.call(kDesktopUser, QStringLiteral("ListHolders"), {byteString(desktop.path)});
        QVERIFY2(direct.exitCode == 0, direct.err.constData());
        const QJsonObject volume = listed(json.out, desktop.path);
        auto holder = holders.cbegin();
        for (const Case& c : cases) {
            const pid_t pid = (holder++)->pid();
            const QString own = desktop.path + QLatin1Char('/') + QLatin1String(c.folder) + QLatin1Char('/') +
                                QLatin1String(c.inside);
            const QString shown = c.reached ? own : desktop.path;
            QVERIFY2(namesHolder(volume, pid, QStringLiteral("sleep"), QStringLiteral("root")), c.folder);
            for (const QJsonValue& entry : volume[QStringLiteral("blockingProcesses")].toArray()) {
                if (entry[QStringLiteral("pid")].toInt() == pid)
                    QCOMPARE(entry[QStringLiteral("filePath")].toString(), shown);
            }
            QVERIFY2(text.out.contains(
                         QStringLiteral(" %1  sleep  %2  (user root)\n").arg(pid).arg(shown).toUtf8()),
                     text.out.constData());
            QVERIFY2(direct.out.contains(QFile::encodeName(own)) == c.reached, direct.out.constData());
        }
        for (const QByteArray& out : {json.out, text.out})
            QVERIFY2(!out.contains("salary"), out.constData());

        // A FUSE daemon of root's serves files from the volume at a mount in a folder closed to the
        // user: that it serves files is told, not where.
        const QString closed = desktop.dir.filePath(QStringLiteral("closed"));
        const QString view = closed + QStringLiteral("/view");
        QVERIFY(QDir().mkpath(view));
        QVERIFY(::chmod(QFile::encodeName(closed).constData(), 0700) == 0);
        QProcess daemon;
        daemon.setWorkingDirectory(desktop.path);
        daemon.start(bindfs, {QStringLiteral("-f"), desktop.path + QStringLiteral("/shared/reports"), view});
        const auto stop = qScopeGuard([&] {
            daemon.kill();
            daemon.waitForFinished(5000);
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), view});
        });
        QVERIFY(daemon.waitForStarted(5000));
        QTRY_VERIFY(isMountedAt(view));
        const ProgramRun around = desktop.call(kDesktopUser, QStringLiteral("SurroundingsOf"),
                                               {QStringLiteral("[(%1, %2)]")
                                                    .arg(daemon.processId())
                                                    .arg(startTimeOf(pid_t(daemon.processId())))});
        QVERIFY2(around.exitCode == 0, around.err.constData());
        QVERIFY2(around.out.contains(", true, b'', "), around.out.constData());
    }

    // Thousands of calls at once, from several connections: each gets its true answer (the bus
    // would refuse the service more than a few hundred checks in flight), and a desktop user's
    // look meanwhile is as complete as ever.
    void underLoadEveryCallIsAnswered() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(LoopVolume::unavailableReason());
        Desktop desktop;
        QVERIFY2(desktop.start(QStringLiteral("NO"), "loaded"), qPrintable(desktop.error));
        // Started first: a flood before the service runs meets the bus's own limit on messages
        // waiting for a service to start, which the clients hear as "busy".
        QVERIFY(desktop.call(kDesktopUser, QStringLiteral("CheckAccess"), {}).exitCode == 0);
        constexpr int kConnections = 16;
        constexpr int kCallsEach = 125; // below the bus's limit of unanswered calls per connection
        QList<QDBusPendingCall> calls;
        for (int c = 0; c < kConnections; ++c) {
            QDBusConnection connection =
                QDBusConnection::connectToBus(desktop.bus->address(), QStringLiteral("load-%1").arg(c));
            QVERIFY2(connection.isConnected(), qPrintable(connection.lastError().message()));
            for (int i = 0; i < kCallsEach; ++i) {
                QDBusMessage call = QDBusMessage::createMethodCall(
                    QStringLiteral("app.tovrin.Holders"), QStringLiteral("/app/tovrin/Holders"),
                    QStringLiteral("app.tovrin.Holders1"), QStringLiteral("ListHolders"));
                call << QFile::encodeName(desktop.path);
                calls.append(connection.asyncCall(call, 120000));
            }
        }
        const ProgramRun meanwhile =
            desktop.tovrin(kDesktopUser, {QStringLiteral("list"), QStringLiteral("--json")});
        QHash<QString, int> answers;
        for (QDBusPendingCall& call : calls) {
            call.waitForFinished();
            answers[call.isError() ? call.error().name() : QStringLiteral("reply")]++;
        }
        for (int c = 0; c < kConnections; ++c)
            QDBusConnection::disconnectFromBus(QStringLiteral("load-%1").arg(c));
        QStringList seen;
        for (auto it = answers.cbegin(); it != answers.cend(); ++it)
            seen.append(QStringLiteral("%1: %2").arg(it.key()).arg(it.value()));
        QVERIFY2(answers.value(QStringLiteral("reply")) == kConnections * kCallsEach,
                 qPrintable(seen.join(u", ")));
        QVERIFY2(meanwhile.exitCode == 0, meanwhile.err.constData());
        const QJsonObject entry = listed(meanwhile.out, desktop.path);
        // Behind two thousand calls it may be late, and then says so; never that it lacks rights.
        if (!entry[QStringLiteral("holdersComplete")].toBool(false))
            QCOMPARE(entry[QStringLiteral("holdersNote")].toString(),
                     QStringLiteral("the holder service is busy"));
        else
            QVERIFY(
                namesHolder(entry, desktop.holder->pid(), QStringLiteral("sleep"), QStringLiteral("root")));
        // Once the flood is answered, the service answers as before.
        const ProgramRun after =
            desktop.tovrin(kDesktopUser, {QStringLiteral("list"), QStringLiteral("--json")});
        QVERIFY2(namesHolder(listed(after.out, desktop.path), desktop.holder->pid(), QStringLiteral("sleep"),
                             QStringLiteral("root")),
                 after.out.constData());
    }

    void quittingAnotherUsersHolderTakesTheAdministratorAndTheRightProcess() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(LoopVolume::unavailableReason());
        Desktop desktop;
        // The administrator's prompt answers yes.
        QVERIFY2(desktop.start(QStringLiteral("YES"), "quit volume"), qPrintable(desktop.error));
        RootHolder& holder = *desktop.holder;
        RootHolder bystander(desktop.dir.path()); // root's too, but on no external volume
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
                desktop.call(kDesktopUser, QStringLiteral("QuitHolder"), refusal.arguments);
            QVERIFY2(run.err.contains(refusal.error), run.err.constData());
        }
        QVERIFY(!holder.gone());
        QVERIFY(!bystander.gone());

        // The outsider is refused even with the right process.
        const QStringList right{pid, startTime, QStringLiteral("false")};
        const ProgramRun outsider = desktop.call(kOutsider, QStringLiteral("QuitHolder"), right);
        QVERIFY2(outsider.err.contains("Error.NotAuthorized"), outsider.err.constData());
        QVERIFY(!holder.gone());

        const ProgramRun quit = desktop.call(kDesktopUser, QStringLiteral("QuitHolder"), right);
        QVERIFY2(quit.exitCode == 0, quit.err.constData());
        QTRY_VERIFY(holder.gone());
        QVERIFY(!bystander.gone());
    }

    void withoutTheAdministratorsConsentNothingIsQuit() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(LoopVolume::unavailableReason());
        Desktop desktop;
        // polkit wants the administrator's password, and no agent is there to ask for it.
        QVERIFY2(desktop.start(QStringLiteral("AUTH_ADMIN_KEEP"), "kept volume"), qPrintable(desktop.error));
        RootHolder& holder = *desktop.holder;

        const ProgramRun quit = desktop.call(
            kDesktopUser, QStringLiteral("QuitHolder"),
            {QString::number(holder.pid()), QString::number(holder.startTime()), QStringLiteral("true")});
        QVERIFY2(quit.err.contains("Error.NotAuthorized"), quit.err.constData());
        // Tovrin's own quit goes the same way: refused, and nothing is ejected.
        const ProgramRun eject = desktop.tovrin(
            kDesktopUser, {QStringLiteral("eject"), QStringLiteral("--force-quit"), desktop.path});
        QCOMPARE(eject.exitCode, 1);
        QVERIFY(!holder.gone());
        QVERIFY(isMountedAt(desktop.path));
    }

    // Root's processes whose end would take others with it: the desktop user's quit, planned with
    // what the service sees of them, ends none of them and none of the user's own holders; a
    // caller that skips the plan is refused by the service itself.
    void aQuitThatWouldEndOthersWithAnotherUsersHolderEndsNothing() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(PrivateSystemBus::unavailableReason(true));
        REQUIRE(LoopVolume::unavailableReason());
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        QVERIFY2(!bindfs.isEmpty(), "bindfs is a test package");
        struct Case {
            const char* name;
            QByteArray says;
        };
        // A container's first process holds the volume; a FUSE daemon serves files from it to
        // a program that only uses its mount (found through the daemon's descriptors, which the
        // desktop user cannot read).
        const QList<Case> cases{{"container", "first process of a container"},
                                {"bindfs", "serves files from the drive at "}};
        for (const Case& c : cases) {
            Desktop desktop;
            // The administrator would say yes: the plan alone keeps everything running.
            QVERIFY2(desktop.start(QStringLiteral("YES"), QByteArray(c.name) + " volume", true),
                     qPrintable(desktop.error));
            const auto forget = qScopeGuard([&] { desktop.bus->forget(desktop.device()); });
            std::list<QProcess> processes;
            const QString view = desktop.dir.filePath(QStringLiteral("view"));
            const auto stop = qScopeGuard([&] {
                for (QProcess& process : processes) {
                    process.kill();
                    process.waitForFinished(5000);
                }
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), view});
            });
            const auto start = [&](const QString& folder, const QString& program,
                                   const QStringList& arguments) {
                QProcess& process = processes.emplace_back();
                process.setWorkingDirectory(folder);
                process.start(program, arguments);
                return process.waitForStarted(5000) ? pid_t(process.processId()) : 0;
            };
            pid_t kept = 0;
            if (QByteArray(c.name) == "container") {
                const pid_t unshare =
                    start(desktop.path, QStringLiteral("/usr/bin/unshare"),
                          {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("/bin/sh"),
                           QStringLiteral("-c"), QStringLiteral("sleep 600 & exec sleep 601")});
                const QString children = QStringLiteral("/proc/%1/task/%1/children");
                QTRY_VERIFY((kept = readFile(children.arg(unshare)).trimmed().toInt()) > 0 &&
                            readFile(children.arg(kept)).trimmed().toInt() > 0);
                QVERIFY(waitUntilNamed(kept, QStringLiteral("sleep")));
            } else {
                QVERIFY(QDir(desktop.path).mkpath(QStringLiteral("source")));
                QVERIFY(QDir().mkpath(view));
                kept = start(desktop.path, bindfs,
                             {QStringLiteral("-f"), desktop.path + QStringLiteral("/source"), view});
                QTRY_VERIFY(isMountedAt(view));
                QVERIFY(start(view, QStringLiteral("/bin/sleep"), {QStringLiteral("600")}) > 0);
            }
            const pid_t own = start(desktop.path, QStringLiteral("setpriv"),
                                    kDesktopUser.setpriv() +
                                        QStringList{QStringLiteral("/bin/sleep"), QStringLiteral("600")});
            QVERIFY(waitUntilNamed(own, QStringLiteral("sleep")));
            const quint64 keptStart = startTimeOf(kept);
            QVERIFY(keptStart != 0);

            const ProgramRun eject = desktop.tovrin(
                kDesktopUser, {QStringLiteral("eject"), QStringLiteral("--force-quit"), desktop.path});
            QCOMPARE(eject.exitCode, 1);
            QVERIFY2(eject.err.contains(c.says), eject.err.constData());
            QVERIFY(isMountedAt(desktop.path));
            QCOMPARE(startTimeOf(kept), keptStart);
            for (const QProcess& process : processes)
                QVERIFY2(process.state() == QProcess::Running, c.name);
            QVERIFY(!desktop.holder->gone());

            const ProgramRun quit =
                desktop.call(kDesktopUser, QStringLiteral("QuitHolder"),
                             {QString::number(kept), QString::number(keptStart), QStringLiteral("true")});
            QVERIFY2(quit.err.contains("Error.LeftAlone"), quit.err.constData());
            QCOMPARE(startTimeOf(kept), keptStart);
        }
    }

    // After udisks unmounted it, the file system lives on in another mount namespace: the desktop
    // user, who may not open the device, is told where it is kept instead of "safely ejected".
    void aDesktopUsersEjectSeesTheFileSystemKeptElsewhere() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(PrivateSystemBus::unavailableReason(true));
        REQUIRE(LoopVolume::unavailableReason());
        Desktop desktop;
        QVERIFY2(desktop.start(QStringLiteral("YES"), "kept stick", true), qPrintable(desktop.error));
        const auto forget = qScopeGuard([&] { desktop.bus->forget(desktop.device()); });
        desktop.holder.reset();
        QProcess keeper;
        keeper.start(QStringLiteral("/usr/bin/unshare"),
                     {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                      QStringLiteral("/bin/sleep"), QStringLiteral("600")});
        const auto stop = qScopeGuard([&] {
            keeper.kill();
            keeper.waitForFinished(5000);
        });
        QTRY_VERIFY(waitUntilNamed(pid_t(keeper.processId()), QStringLiteral("sleep")));

        const ProgramRun eject = desktop.tovrin(kDesktopUser, {QStringLiteral("eject"), desktop.path});
        QCOMPARE(eject.exitCode, 1);
        QVERIFY2(eject.err.contains(QStringLiteral("still mounted in the private mounts of PID %1")
                                        .arg(keeper.processId())
                                        .toUtf8()),
                 eject.err.constData() + eject.out);
        QVERIFY(!eject.out.contains("safely ejected"));
        desktop.volume->markUnmounted();
    }

    // A frozen stick is not unmounted for a desktop user either, who may not read the device to
    // tell: the holder service reads it as root.
    void aDesktopUsersFrozenStickIsThawedFirst() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(PrivateSystemBus::unavailableReason(true));
        REQUIRE(LoopVolume::unavailableReason());
        Desktop desktop;
        QVERIFY2(desktop.start(QStringLiteral("YES"), "frozen stick", true), qPrintable(desktop.error));
        const auto forget = qScopeGuard([&] { desktop.bus->forget(desktop.device()); });
        desktop.holder.reset();
        const QString& path = desktop.path;
        QVERIFY(!runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-f"), path}).isNull());
        bool frozen = true;
        const auto thaw = qScopeGuard([&] {
            if (frozen)
                runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path});
        });

        const ProgramRun refused = desktop.tovrin(kDesktopUser, {QStringLiteral("eject"), path});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains("it is frozen (fsfreeze)"), refused.err.constData() + refused.out);
        QVERIFY(isMountedAt(path));

        QVERIFY(!runSetupCommand(QStringLiteral("fsfreeze"), {QStringLiteral("-u"), path}).isNull());
        frozen = false;
        const ProgramRun eject = desktop.tovrin(kDesktopUser, {QStringLiteral("eject"), path});
        QVERIFY2(eject.exitCode == 0, eject.err.constData() + eject.out);
        QVERIFY(!isMountedAt(path));
        desktop.volume->markUnmounted();
    }

    void aDesktopUserEjectsAStickHeldByRoot() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(PrivateSystemBus::unavailableReason(true));
        REQUIRE(LoopVolume::unavailableReason());
        Desktop desktop;
        QVERIFY2(desktop.start(QStringLiteral("YES"), "stick", true), qPrintable(desktop.error));
        const auto forget = qScopeGuard([&] { desktop.bus->forget(desktop.device()); });
        const QString& path = desktop.path;
        RootHolder& holder = *desktop.holder;

        // Blocked, with root's program named, not "not in use" and a bare refusal from udisks.
        const ProgramRun plain = desktop.tovrin(kDesktopUser, {QStringLiteral("eject"), path});
        QCOMPARE(plain.exitCode, 1);
        QVERIFY2(plain.err.contains(
                     QStringLiteral(" %1  sleep  %2  (user root)").arg(holder.pid()).arg(path).toUtf8()),
                 plain.err.constData());
        QVERIFY(isMountedAt(path));

        const ProgramRun quit =
            desktop.tovrin(kDesktopUser, {QStringLiteral("eject"), QStringLiteral("--quit-holders"), path});
        QVERIFY2(quit.exitCode == 0, quit.err.constData() + quit.out);
        QVERIFY(holder.gone());
        QVERIFY(!isMountedAt(path));
        desktop.volume->markUnmounted();
    }

    // A desktop user lets go of what the kernel keeps on its stick: a loop device through udisks
    // (polkit deciding), a swap file through the holder service (with the administrator's consent,
    // which the outsider does not get). The advice tovrin list gives is one its reader can run.
    // Then the stick ejects.
    void aDesktopUserReleasesTheKernelsHoldsAndThenEjects() {
        REQUIRE(PrivateSystemBus::realPolkitUnavailableReason());
        REQUIRE(PrivateSystemBus::unavailableReason(true));
        REQUIRE(LoopVolume::unavailableReason());
        Desktop desktop;
        QVERIFY2(desktop.start(QStringLiteral("YES"), "held stick", true), qPrintable(desktop.error));
        const auto forget = qScopeGuard([&] { desktop.bus->forget(desktop.device()); });
        desktop.holder.reset();
        const QString& path = desktop.path;
        const auto backing = [](const QString& loop) {
            return QString::fromUtf8(readFile(QStringLiteral("/sys/block/%1/loop/backing_file")
                                                  .arg(loop.section(QLatin1Char('/'), -1))))
                .trimmed();
        };
        const auto swapIsOn = [](const QString& file) {
            return readFile(QStringLiteral("/proc/swaps"))
                .contains(
                    QFile::encodeName(QString(file).replace(QLatin1Char(' '), QStringLiteral("\\040"))) +
                    ' ');
        };
        const QString image = path + QStringLiteral("/inner.img");
        const QString swap = path + QStringLiteral("/swap file");
        QVERIFY(
            !runSetupCommand(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("2M"), image})
                 .isNull());
        QVERIFY(!runSetupCommand(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), image}).isNull());
        const QString loop =
            QString::fromUtf8(runSetupCommand(QStringLiteral("losetup"),
                                              {QStringLiteral("-f"), QStringLiteral("--show"), image}))
                .trimmed();
        QVERIFY(!loop.isEmpty());
        const auto detach = qScopeGuard([&] {
            desktop.bus->forget(loop.section(QLatin1Char('/'), -1));
            if (backing(loop) == image)
                runSetupCommand(QStringLiteral("losetup"), {QStringLiteral("-d"), loop});
        });
        QVERIFY2(desktop.bus->announce(loop.section(QLatin1Char('/'), -1)), qPrintable(desktop.bus->error()));
        QVERIFY(
            !runSetupCommand(QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("1M"), swap})
                 .isNull());
        QVERIFY(QFile::setPermissions(swap, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!runSetupCommand(QStringLiteral("dd"),
                                 {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + swap,
                                  QStringLiteral("bs=1M"), QStringLiteral("count=1")})
                     .isNull());
        QVERIFY(!runSetupCommand(QStringLiteral("mkswap"), {swap}).isNull());
        QVERIFY(!runSetupCommand(QStringLiteral("swapon"), {swap}).isNull());
        const auto off = qScopeGuard([&] { runSetupCommand(QStringLiteral("swapoff"), {swap}); });

        // The advice, as each would type it.
        const ProgramRun asRoot = runProgram(QStringLiteral(TOVRIN_BINARY_DIR "/src/tovrin"),
                                             {QStringLiteral("list")}, terminalEnvironment());
        const ProgramRun asUser = desktop.tovrin(kDesktopUser, {QStringLiteral("list")});
        struct Advice {
            const ProgramRun& run;
            QStringList says;
        };
        const QList<Advice> advice{
            {asRoot, {QStringLiteral("losetup -d ") + loop, QStringLiteral("swapoff '") + swap + '\''}},
            {asUser,
             {QStringLiteral("udisksctl loop-delete -b ") + loop,
              QStringLiteral("sudo swapoff '") + swap + '\''}}};
        for (const Advice& a : advice) {
            for (const QString& command : a.says)
                QVERIFY2(a.run.out.contains(command.toUtf8()), a.run.out.constData());
        }

        const QString release = QStringLiteral(TOVRIN_BINARY_DIR "/tests/hold_release");
        const ProgramRun refused = desktop.run(kOutsider, release, {path, QStringLiteral("swap")});
        QVERIFY2(refused.out.startsWith("not-permitted"), refused.out + refused.err);
        QVERIFY(swapIsOn(swap));

        const ProgramRun detached = desktop.run(kDesktopUser, release, {path, QStringLiteral("loop")});
        QVERIFY2(detached.out.startsWith("released"), detached.out + detached.err);
        // Free again, the device may already serve another test's image.
        QVERIFY(backing(loop) != image);
        const ProgramRun turnedOff = desktop.run(kDesktopUser, release, {path, QStringLiteral("swap")});
        QVERIFY2(turnedOff.out.startsWith("released"), turnedOff.out + turnedOff.err);
        QVERIFY(!swapIsOn(swap));

        const ProgramRun eject = desktop.tovrin(kDesktopUser, {QStringLiteral("eject"), path});
        QVERIFY2(eject.exitCode == 0, eject.err.constData() + eject.out);
        QVERIFY(!isMountedAt(path));
        desktop.volume->markUnmounted();
    }
};

QTEST_GUILESS_MAIN(HolderServiceTest)
#include "HolderServiceTest.moc"
