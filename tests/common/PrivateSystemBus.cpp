/*
 * Puts the daemons for disk and authorization tests on a private system bus: a mocked or real
 * polkitd, udevd and udisksd. They start through the base class, whose destructor stops them. For
 * a disk test, startUdev() and startUdisks() come before announce(), which triggers udev and then
 * asks udisks about the device. The real polkitd needs its folders covered by bind mounts first,
 * and these are removed by this class's destructor before the base class stops the daemons.
 */
#include "PrivateSystemBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <unistd.h>

namespace tovrin::test {

namespace {

const QString kUdevd = QStringLiteral("/lib/systemd/systemd-udevd");
const QString kUdisksd = QStringLiteral("/usr/libexec/udisks2/udisksd");
const QString kPolkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
const QString kPolkitActions = QStringLiteral("/usr/share/polkit-1/actions");
const QString kPolkitRules = QStringLiteral("/etc/polkit-1/rules.d");

// The exit code is dropped: a failed trigger shows up later, when announce() runs out of time.
void udevadm(const QStringList& arguments) {
    QProcess::execute(QStringLiteral("udevadm"), arguments);
}

bool udevRunning() {
    QProcess pgrep;
    // With -x the whole process name must match, and pgrep exits with 0 when it finds one.
    pgrep.start(QStringLiteral("pgrep"), {QStringLiteral("-x"), QStringLiteral("systemd-udevd")});
    pgrep.waitForFinished(5000);
    return pgrep.exitCode() == 0;
}

} // namespace

QString PrivateSystemBus::unavailableReason(bool needsUdisks) {
    if (::geteuid() != 0)
        return QStringLiteral("needs root");
    if (const QString why = PrivateBus::unavailableReason(); !why.isEmpty())
        return why;
    if (needsUdisks) {
        for (const auto& daemon : {kUdevd, kUdisksd}) {
            if (!QFile::exists(daemon))
                return QStringLiteral("%1 is not installed").arg(daemon);
        }
    }
    return {};
}

// AllowUnknown is called only after the mock owns its name. Any answer that is not null counts as
// success, even an empty one.
bool PrivateSystemBus::startPolkit() {
    return startMock(QStringLiteral("org.freedesktop.PolicyKit1"),
                     {QStringLiteral("-t"), QStringLiteral("polkitd")}) &&
           !call(QStringLiteral("org.freedesktop.PolicyKit1"),
                 QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                 QStringLiteral("org.freedesktop.DBus.Mock.AllowUnknown"), {QStringLiteral("true")})
                .isNull();
}

PrivateSystemBus::~PrivateSystemBus() {
    // Undone in reverse order of mounting. polkitd may still run here and hold the folders open,
    // so -l detaches them at once instead of failing as busy.
    for (auto it = m_covered.crbegin(); it != m_covered.crend(); ++it)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), *it});
}

QString PrivateSystemBus::realPolkitUnavailableReason() {
    if (const QString why = unavailableReason(false); !why.isEmpty())
        return why;
    if (!QFile::exists(kPolkitd))
        return QStringLiteral("%1 is not installed").arg(kPolkitd);
    // Outside a separate mount namespace, the bind mounts made by cover() would hide the machine's
    // polkit folders from its other processes too.
    if (qEnvironmentVariableIsEmpty("TOVRIN_ISOLATED"))
        return QStringLiteral("needs a mount namespace of its own (run through isolated.sh)");
    return {};
}

bool PrivateSystemBus::cover(const QString& folder, const QString& with) {
    QDir().mkpath(folder);
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), with, folder}) != 0) {
        m_error = QStringLiteral("cannot lay %1 over %2").arg(with, folder);
        return false;
    }
    // Recorded only after a successful mount, so the destructor unmounts nothing that was not
    // mounted here.
    m_covered.append(folder);
    return true;
}

bool PrivateSystemBus::startRealPolkit(const QStringList& actions, const QString& rules) {
    const QString actionDir = dir() + QStringLiteral("/polkit-actions");
    const QString rulesDir = dir() + QStringLiteral("/polkit-rules");
    QDir().mkpath(actionDir);
    QDir().mkpath(rulesDir);
    QStringList all;
    // The machine's actions must be listed and copied before cover(), which hides the originals
    // behind actionDir.
    for (const QFileInfo& file : QDir(kPolkitActions).entryInfoList(QDir::Files))
        all.append(file.absoluteFilePath());
    all += actions;
    // QFile::copy() does not overwrite, so where two files share a name the first in the list
    // stays, and the machine's files come first.
    for (const QString& action : std::as_const(all))
        QFile::copy(action, actionDir + QLatin1Char('/') + QFileInfo(action).fileName());
    QFile rulesFile(rulesDir + QStringLiteral("/10-test.rules"));
    if (!rulesFile.open(QIODevice::WriteOnly) || rulesFile.write(rules.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write the polkit rules");
        return false;
    }
    rulesFile.close();
    // Both folders are covered before polkitd starts, so that it reads the test's files from the
    // beginning. If a later step fails, the covers already made stay until the destructor.
    if (!cover(kPolkitActions, actionDir) || !cover(kPolkitRules, rulesDir) ||
        !startDaemon(kPolkitd, {QStringLiteral("--no-debug")}))
        return false;
    if (!waitForName(QStringLiteral("org.freedesktop.PolicyKit1"))) {
        QFile log(dir() + QStringLiteral("/daemons.log"));
        // The log is shared by the daemons and may be long; its last 2000 bytes are where a recent
        // failure would show.
        m_error =
            QStringLiteral("polkitd did not appear on the bus: ") +
            (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString());
        return false;
    }
    return true;
}

bool PrivateSystemBus::startUdev() {
    // A udevd that already runs is used as it is and does not enter m_daemons, so the destructor
    // leaves it running.
    return udevRunning() || startDaemon(kUdevd, {});
}

bool PrivateSystemBus::startUdisks() {
    return startDaemon(kUdisksd, {QStringLiteral("--no-debug")}) &&
           waitForName(QStringLiteral("org.freedesktop.UDisks2"));
}

bool PrivateSystemBus::announce(const QString& device) {
    const QString node = QStringLiteral("/sys/class/block/") + device;
    udevadm({QStringLiteral("trigger"), QStringLiteral("--action=add"), node});
    udevadm({QStringLiteral("settle"), QStringLiteral("--timeout=10")});
    const QStringList property{QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                               QStringLiteral("MountPoints")};
    QDeadlineTimer deadline(10000);
    // For "loop7" this asks the object block_devices/loop7 for its mount points. The call fails,
    // giving null, until udisks offers a file system there, so it is repeated every 100 ms. The
    // deadline is checked only after a failed call: at least one is made, and a slow one can
    // overrun the ten seconds.
    while (call(QStringLiteral("org.freedesktop.UDisks2"),
                QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + device,
                QStringLiteral("org.freedesktop.DBus.Properties.Get"), property)
               .isNull()) {
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("udisks does not know %1").arg(device);
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

void PrivateSystemBus::forget(const QString& device) {
    udevadm({QStringLiteral("trigger"), QStringLiteral("--action=remove"),
             QStringLiteral("/sys/class/block/") + device});
    // Waits up to ten seconds for udev to work through its queue, so that the removal is normally
    // done on return.
    udevadm({QStringLiteral("settle"), QStringLiteral("--timeout=10")});
}

} // namespace tovrin::test
