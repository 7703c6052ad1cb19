/*
 * Starts a session bus from a configuration written into the test's folder and runs dbusmock
 * processes on it. The constructor must have obtained an address before mocks or connections can
 * work, since environment() and connect() both hand it on. startMock() returns true only once the
 * mock owns its bus name. The destructor takes things down from the outside in: connections,
 * mocks, bus.
 */
#include "PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

namespace tovrin::test {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3"); // Debian's, which has the dbus module

// The stock session configuration would start any installed notification daemon on demand.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1/session_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

QString PrivateSessionBus::unavailableReason() {
    // The search of PATH comes first because it is cheap; the probe below starts an interpreter
    // and may take up to ten seconds.
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("dbus-daemon is not installed");
    QProcess probe;
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return QStringLiteral("python3-dbusmock is not installed (for %1)").arg(kPython);
    return {};
}

PrivateSessionBus::PrivateSessionBus(const QString& dir) : m_dir(dir) {
    const QString configPath = dir + QStringLiteral("/session-bus.conf");
    QFile config(configPath);
    // A failed open skips the write, and write() gives a negative count on error, so one message
    // serves both.
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(QString::fromLatin1(kConfig).arg(dir).toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(configPath);
        return;
    }
    // The text may still sit in QFile's buffer until this close, and the daemon reads the file
    // next.
    config.close();
    QProcess daemon;
    // The started process ends as soon as the bus has forked into the background. A timeout or a
    // nonzero exit therefore means that there is no usable bus, and standard error says why.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--config-file=") + configPath, QStringLiteral("--fork"),
                  QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1"),
                  QStringLiteral("--nopidfile")});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0) {
        m_error =
            QStringLiteral("dbus-daemon failed: ") + QString::fromLocal8Bit(daemon.readAllStandardError());
        return;
    }
    const QList<QByteArray> lines = daemon.readAllStandardOutput().trimmed().split('\n');
    // Both lines are needed: without the address nothing can connect, and without the pid the
    // destructor could not end the bus.
    if (lines.size() < 2) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    m_address = QString::fromLatin1(lines[0].trimmed());
    m_busPid = lines[1].trimmed().toLongLong();
}

PrivateSessionBus::~PrivateSessionBus() {
    for (const auto& name : m_connections)
        QDBusConnection::disconnectFromBus(name);
    // Mocks end in reverse order of their start, each with five seconds to comply before kill().
    // The bus is still up meanwhile, so they can leave it in an orderly way.
    for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(5000)) {
            (*it)->kill();
            (*it)->waitForFinished(5000);
        }
    }
    // Zero means that no bus was started; passing it to kill() would reach the test's whole
    // process group. The signal is sent without waiting for the bus to end.
    if (m_busPid > 0)
        ::kill(pid_t(m_busPid), SIGTERM);
}

QProcessEnvironment PrivateSessionBus::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Replaces an inherited address, so that children join this bus and not the desktop's.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    return env;
}

QDBusConnection PrivateSessionBus::connect() {
    // Names are process-wide; the bus's pid keeps them apart between buses.
    const QString name = QStringLiteral("tovrin-test-%1-%2").arg(m_busPid).arg(m_connections.size());
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateSessionBus::startMock(const QString& busName, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    // Its chatter goes to a log beside the bus, read when a test fails.
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Append mode keeps the output of earlier mocks. This has to be set before start() to take
    // effect.
    process->setStandardOutputFile(m_dir + QStringLiteral("/daemons.log"), QIODevice::Append);
    QStringList all{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session")};
    all += arguments;
    process->start(kPython, all);
    if (!process->waitForStarted(10000)) {
        m_error = QStringLiteral("dbusmock did not start");
        return false;
    }
    // Stored before the wait, so that a mock that runs but never takes its name is still stopped
    // by the destructor.
    m_daemons.push_back(std::move(process));
    if (!waitForName(busName)) {
        m_error = QStringLiteral("%1 did not appear on the bus; see %2/daemons.log").arg(busName, m_dir);
        return false;
    }
    return true;
}

bool PrivateSessionBus::waitForName(const QString& name, int timeoutMs) {
    // Each call opens a connection of its own, which stays in m_connections until the bus object
    // goes.
    QDBusConnection bus = connect();
    if (!bus.isConnected())
        return false;
    // Watching first, then asking: a name taken in between is not missed.
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
    return bus.interface()->isServiceRegistered(name) || registered.wait(timeoutMs);
}

} // namespace tovrin::test
