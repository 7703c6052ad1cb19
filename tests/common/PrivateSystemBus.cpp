/*
 * Brings up polkit, udevd and udisksd for tests on a system bus of their own. The static checks
 * come first and tell whether the machine and the caller's rights allow it; the start methods then
 * launch daemons through the base class and return false when one fails. Folders that polkitd and
 * udisksd use are bind-mounted over with folders below dir() before the daemon starts, and
 * m_covered remembers these mounts until the destructor lifts them. Disk tests need udevd and
 * udisksd up before announce, which makes a device known to the first and waits for the second.
 */
#include "PrivateSystemBus.h"

#include <QDeadlineTimer>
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
// Where udisksd keeps the mounts it made, which any other udisksd reads and may clean up.
const QStringList kUdisksState{QStringLiteral("/run/udisks2"), QStringLiteral("/var/lib/udisks2")};
const QString kIsolationNeeded =
    QStringLiteral("needs a mount namespace of its own (run through isolated.sh)");

// Runs the tool and blocks until it ends; a failed start, a crash, a non-zero exit or more than 15
// seconds all come back as false.
bool udevadm(const QStringList& arguments) {
    QProcess udevadm;
    udevadm.start(QStringLiteral("udevadm"), arguments);
    if (!udevadm.waitForFinished(15000)) {
        udevadm.kill();
        udevadm.waitForFinished(5000);
        return false;
    }
    return udevadm.exitStatus() == QProcess::NormalExit && udevadm.exitCode() == 0;
}

// Waits for the events of this device only: `udevadm settle` waits for every device of the
// machine, which other processes may keep busy.
bool trigger(const QString& action, const QString& device) {
    // `device` is a bare kernel name: "loop7" becomes /sys/class/block/loop7.
    return udevadm({QStringLiteral("trigger"), QStringLiteral("--settle"),
                    QStringLiteral("--action=") + action, QStringLiteral("/sys/class/block/") + device});
}

// Asked over its socket, not looked for by name: from a pid namespace of its own a test cannot
// see the udevd that already serves the machine.
bool udevAnswers() {
    return udevadm({QStringLiteral("control"), QStringLiteral("--ping"), QStringLiteral("--timeout=5")});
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
        // Without a mount namespace of its own, covering udisksd's state folders would hide them
        // from the whole machine.
        if (qEnvironmentVariableIsEmpty("TOVRIN_ISOLATED"))
            return kIsolationNeeded;
    }
    return {};
}

// The mock must be up before it can be told to allow unknown actions; a null reply to that call
// counts as a failed start.
bool PrivateSystemBus::startPolkit() {
    return startMock(QStringLiteral("org.freedesktop.PolicyKit1"),
                     {QStringLiteral("-t"), QStringLiteral("polkitd")}) &&
           !call(QStringLiteral("org.freedesktop.PolicyKit1"),
                 QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                 QStringLiteral("org.freedesktop.DBus.Mock.AllowUnknown"), {QStringLiteral("true")})
                .isNull();
}

PrivateSystemBus::~PrivateSystemBus() {
    // Uncovered, the folders would be the machine's again for daemons still running.
    stopDaemons();
    // Last laid, first lifted; -l detaches a folder even while something still has files open in
    // it.
    for (auto it = m_covered.crbegin(); it != m_covered.crend(); ++it)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), *it});
}

QString PrivateSystemBus::realPolkitUnavailableReason() {
    // False, since polkitd needs neither udevd nor udisksd.
    if (const QString why = unavailableReason(false); !why.isEmpty())
        return why;
    if (!QFile::exists(kPolkitd))
        return QStringLiteral("%1 is not installed").arg(kPolkitd);
    if (qEnvironmentVariableIsEmpty("TOVRIN_ISOLATED"))
        return kIsolationNeeded;
    return {};
}

// Only a mount that succeeded enters m_covered, so the destructor does not try to lift one that
// was never laid. The folder is created first because a bind mount needs an existing target.
bool PrivateSystemBus::cover(const QString& folder, const QString& with) {
    QDir().mkpath(folder);
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), with, folder}) != 0) {
        m_error = QStringLiteral("cannot lay %1 over %2").arg(with, folder);
        return false;
    }
    m_covered.append(folder);
    return true;
}

bool PrivateSystemBus::startRealPolkit(const QStringList& actions, const QString& rules) {
    const QString actionDir = dir() + QStringLiteral("/polkit-actions");
    const QString rulesDir = dir() + QStringLiteral("/polkit-rules");
    QDir().mkpath(actionDir);
    QDir().mkpath(rulesDir);
    QStringList all;
    // Listed before the cover: afterwards this path shows actionDir, and the machine's actions
    // could no longer be read through it.
    for (const QFileInfo& file : QDir(kPolkitActions).entryInfoList(QDir::Files))
        all.append(file.absoluteFilePath());
    all += actions;
    // QFile::copy does not overwrite, so a policy file in `actions` needs a file name the machine
    // does not use already.
    for (const QString& action : std::as_const(all))
        QFile::copy(action, actionDir + QLatin1Char('/') + QFileInfo(action).fileName());
    QFile rulesFile(rulesDir + QStringLiteral("/10-test.rules"));
    if (!rulesFile.open(QIODevice::WriteOnly) || rulesFile.write(rules.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write the polkit rules");
        return false;
    }
    // Closing flushes the text to the file before polkitd reads it.
    rulesFile.close();
    if (!cover(kPolkitActions, actionDir) || !cover(kPolkitRules, rulesDir) ||
        !startDaemon(kPolkitd, {QStringLiteral("--no-debug")}))
        return false;
    if (!waitForName(QStringLiteral("org.freedesktop.PolicyKit1"))) {
        QFile log(dir() + QStringLiteral("/daemons.log"));
        m_error =
            QStringLiteral("polkitd did not appear on the bus: ") +
            (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll().right(2000)) : QString());
        return false;
    }
    return true;
}

bool PrivateSystemBus::startUdev() {
    if (udevAnswers())
        return true;
    if (!startDaemon(kUdevd, {}))
        return false;
    // An event sent before it listens would be lost; until its socket is there, a ping fails at once.
    const QDeadlineTimer deadline(20000);
    while (!udevAnswers()) {
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("systemd-udevd does not answer");
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool PrivateSystemBus::startUdisks() {
    for (const QString& folder : kUdisksState) {
        // The folder's own leading slash joins the parts: /run/udisks2 is kept in
        // dir()/udisks-state/run/udisks2.
        const QString own = dir() + QStringLiteral("/udisks-state") + folder;
        if (!QDir().mkpath(own) || !cover(folder, own))
            return false;
    }
    return startDaemon(kUdisksd, {QStringLiteral("--no-debug")}) &&
           waitForName(QStringLiteral("org.freedesktop.UDisks2"));
}

bool PrivateSystemBus::announce(const QString& device) {
    trigger(QStringLiteral("add"), device);
    const QStringList property{QStringLiteral("org.freedesktop.UDisks2.Filesystem"),
                               QStringLiteral("MountPoints")};
    QDeadlineTimer deadline(10000);
    // The reply stays null until udisks has both the block object and a file system on it, so the
    // query is repeated every 100 ms for up to 10 seconds.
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
    // Only an event is sent; the device itself stays in the kernel.
    trigger(QStringLiteral("remove"), device);
}

} // namespace tovrin::test
