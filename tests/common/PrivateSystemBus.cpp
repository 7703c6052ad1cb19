#include "PrivateSystemBus.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace tovrin::test {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3"); // Debian's, which has the dbus module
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
    QStringList tools{QStringLiteral("dbus-daemon"), QStringLiteral("gdbus")};
    for (const auto& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("%1 is not installed").arg(tool);
    }
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return QStringLiteral("python3-dbusmock is not installed");
    if (needsUdisks) {
        for (const auto& daemon : {kUdevd, kUdisksd}) {
            if (!QFile::exists(daemon))
                return QStringLiteral("%1 is not installed").arg(daemon);
        }
    }
    return {};
}

// Permissive: the test's own daemons and tools, all root, talk freely; monitors may listen.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%1/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
    <allow eavesdrop="true"/>
  </policy>
</busconfig>
)";

PrivateSystemBus::PrivateSystemBus(const QString& dir) : m_dir(dir) {
    const QString configPath = dir + QStringLiteral("/system-bus.conf");
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(QString::fromLatin1(kConfig).arg(dir).toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(configPath);
        return;
    }
    config.close();
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + configPath, QStringLiteral("--fork"),
                  QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1"), QStringLiteral("--nopidfile")});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        m_error = QStringLiteral("dbus-daemon failed: ") + QString::fromLocal8Bit(daemon.readAllStandardError());
        return;
    }
    const QList<QByteArray> lines = daemon.readAllStandardOutput().trimmed().split('\n');
    if (lines.size() < 2) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    m_address = QString::fromLatin1(lines[0].trimmed());
    m_busPid = lines[1].trimmed().toLongLong();
}

PrivateSystemBus::~PrivateSystemBus() {
    for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(5000)) {
            (*it)->kill();
            (*it)->waitForFinished(5000);
        }
    }
    if (m_busPid > 0)
        ::kill(pid_t(m_busPid), SIGTERM);
}

QProcessEnvironment PrivateSystemBus::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    return env;
}

bool PrivateSystemBus::startDaemon(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    // Their chatter goes to a log beside the bus, read when a test fails.
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(m_dir + QStringLiteral("/daemons.log"), QIODevice::Append);
    process->start(program, arguments);
    if (!process->waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    m_daemons.push_back(std::move(process));
    return true;
}

bool PrivateSystemBus::startPolkit() {
    return startMock(QStringLiteral("org.freedesktop.PolicyKit1"), {QStringLiteral("-t"), QStringLiteral("polkitd")}) &&
           !call(QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                 QStringLiteral("org.freedesktop.DBus.Mock.AllowUnknown"), {QStringLiteral("true")})
                .isNull();
}

bool PrivateSystemBus::startUdev() {
    if (udevRunning())
        return true;
    return startDaemon(kUdevd, {});
}

bool PrivateSystemBus::startUdisks() {
    return startDaemon(kUdisksd, {QStringLiteral("--no-debug")}) && waitForName(QStringLiteral("org.freedesktop.UDisks2"));
}

bool PrivateSystemBus::startMock(const QString& busName, const QStringList& arguments) {
    QStringList all{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system")};
    all += arguments;
    return startDaemon(kPython, all) && waitForName(busName);
}

QByteArray PrivateSystemBus::call(const QString& destination, const QString& object, const QString& method,
                                  const QStringList& arguments) const {
    QProcess gdbus;
    gdbus.setProcessEnvironment(environment());
    QStringList all{QStringLiteral("call"), QStringLiteral("--system"), QStringLiteral("--dest"), destination,
                    QStringLiteral("--object-path"), object, QStringLiteral("--method"), method};
    all += arguments;
    gdbus.start(QStringLiteral("gdbus"), all);
    if (!gdbus.waitForFinished(20000) || gdbus.exitCode() != 0)
        return QByteArray();
    QByteArray out = gdbus.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

bool PrivateSystemBus::waitForName(const QString& name, int timeoutMs) const {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        const QByteArray reply = call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                      QStringLiteral("org.freedesktop.DBus.NameHasOwner"), {name});
        if (reply.contains("true"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace tovrin::test
