#include "PrivateSystemBus.h"

#include <QFile>

#include <unistd.h>

namespace tovrin::test {

namespace {

const QString kUdevd = QStringLiteral("/lib/systemd/systemd-udevd");
const QString kUdisksd = QStringLiteral("/usr/libexec/udisks2/udisksd");

bool udevRunning() {
    QProcess pgrep;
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

bool PrivateSystemBus::startPolkit() {
    return startMock(QStringLiteral("org.freedesktop.PolicyKit1"),
                     {QStringLiteral("-t"), QStringLiteral("polkitd")}) &&
           !call(QStringLiteral("org.freedesktop.PolicyKit1"),
                 QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                 QStringLiteral("org.freedesktop.DBus.Mock.AllowUnknown"), {QStringLiteral("true")})
                .isNull();
}

bool PrivateSystemBus::startUdev() {
    return udevRunning() || startDaemon(kUdevd, {});
}

bool PrivateSystemBus::startUdisks() {
    return startDaemon(kUdisksd, {QStringLiteral("--no-debug")}) &&
           waitForName(QStringLiteral("org.freedesktop.UDisks2"));
}

} // namespace tovrin::test
