/*
 * Starts a dbus-daemon from a configuration written into the test's folder, then runs helper
 * daemons and gdbus against it. The constructor reads the bus's address and pid from the daemon's
 * output; an empty address means that it failed. environment() hands the address to child
 * processes, while connect() opens named connections within this process. startMock starts a
 * daemon through startDaemon and waits for its name on the bus. The destructor drops the
 * connections, stops the daemons and ends the bus last, since the others use it.
 */
#include "PrivateBus.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace tovrin::test {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3"); // Debian's, which has the dbus module

// Permissive: the test's own daemons and tools talk freely; monitors may listen. No service
// directories, so nothing installed on the machine starts on demand.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%2</type>
  <listen>unix:path=%1/%2_bus_socket</listen>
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

// The system bus's default policy (as in dbus's system.conf), for a test of policies themselves;
// the policy files come after it, so that their leave counts.
constexpr char kStrictConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%2</type>
  <listen>unix:path=%1/%2_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
    <deny send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"
          send_member="UpdateActivationEnvironment"/>
  </policy>
  <policy user="root">
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Monitoring"/>
  </policy>
  %3
</busconfig>
)";

QString strictConfig(const QString& dir, const QString& typeName, const PrivateBus::Policy& policy) {
    QString folders;
    // Escaped because the path lands in XML, where a folder named a&b would break the file.
    for (const QString& service : policy.serviceDirs)
        folders += QStringLiteral("<servicedir>%1</servicedir>\n  ").arg(service.toHtmlEscaped());
    for (const QString& policyDir : policy.policyDirs)
        folders += QStringLiteral("<includedir>%1</includedir>\n  ").arg(policyDir.toHtmlEscaped());
    // One arg() call with all three values fills the places in a single pass, so a %2 inside a
    // path is not replaced in turn.
    return QString::fromLatin1(kStrictConfig).arg(dir, typeName, folders);
}

// Whether `pid` is a process that has not ended (a zombie has).
bool isRunning(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // No entry in /proc: the process has ended and been reaped.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program name stands in parentheses and may hold spaces or a ')' itself, so the last one
    // counts. In "1234 (a) b) S" it is at index 10, and the state letter two further on, at 12.
    const auto close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

} // namespace

QString PrivateBus::unavailableReason() {
    for (const auto& tool : {QStringLiteral("dbus-daemon"), QStringLiteral("gdbus")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("%1 is not installed").arg(tool);
    }
    QProcess probe;
    // Importing the module with the very interpreter that startMock uses shows that it is there
    // for that one; an interpreter that cannot start fails the probe too.
    probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import dbusmock")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        return QStringLiteral("python3-dbusmock is not installed (for %1)").arg(kPython);
    return {};
}

PrivateBus::PrivateBus(const QString& dir, Type type, const Policy& policy) : m_dir(dir), m_type(type) {
    const QString typeName = type == Type::session ? QStringLiteral("session") : QStringLiteral("system");
    const QString configPath = QStringLiteral("%1/%2-bus.conf").arg(dir, typeName);
    const QString text =
        policy.strict ? strictConfig(dir, typeName, policy) : QString::fromLatin1(kConfig).arg(dir, typeName);
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly) || config.write(text.toUtf8()) < 0) {
        m_error = QStringLiteral("cannot write %1").arg(configPath);
        return;
    }
    config.close();
    QProcess daemon;
    // With --fork the started process exits while the bus runs on in the background. That ends the
    // wait below, and it is why the bus must later be stopped by its pid and not through this
    // QProcess.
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
    // The address comes on the first line and the pid on the second; both are needed, one to
    // connect and one to stop the bus.
    if (lines.size() < 2) {
        m_error = QStringLiteral("dbus-daemon printed no address");
        return;
    }
    m_address = QString::fromLatin1(lines[0].trimmed());
    m_busPid = lines[1].trimmed().toLongLong();
}

void PrivateBus::stopDaemons() {
    // Last first, as a later daemon may use an earlier one. Each gets five seconds to end by
    // itself before it is killed.
    for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it) {
        (*it)->terminate();
        if (!(*it)->waitForFinished(5000)) {
            (*it)->kill();
            (*it)->waitForFinished(5000);
        }
    }
    // Emptied so that the destructor's call does nothing when a derived class has already stopped
    // them.
    m_daemons.clear();
}

PrivateBus::~PrivateBus() {
    for (const auto& name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    stopDaemons();
    // A pid that could not be read is 0, and kill() with 0 would signal the test's own process
    // group.
    if (m_busPid > 0) {
        ::kill(pid_t(m_busPid), SIGTERM);
        // The bus removes its socket as it goes: wait for that, so that the test's folder can go too.
        // A bus stopped before it set up its handler for the signal dies leaving the socket behind.
        const QString typeName =
            m_type == Type::session ? QStringLiteral("session") : QStringLiteral("system");
        // Must match the listen path in both configurations: for a session bus in /tmp/x it is
        // /tmp/x/session_bus_socket.
        const QString socket = QStringLiteral("%1/%2_bus_socket").arg(m_dir, typeName);
        QDeadlineTimer deadline(5000);
        // Ends when the socket is gone, the bus has died or five seconds have passed, whichever is
        // first.
        while (QFile::exists(socket) && isRunning(pid_t(m_busPid)) && !deadline.hasExpired())
            QThread::msleep(10);
        QFile::remove(socket);
    }
}

QProcessEnvironment PrivateBus::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the variable of this bus's type is replaced; the other type's address is passed on as
    // inherited.
    env.insert(m_type == Type::session ? QStringLiteral("DBUS_SESSION_BUS_ADDRESS")
                                       : QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
               m_address);
    return env;
}

QDBusConnection PrivateBus::connect() {
    // Names are process-wide; the bus's pid keeps them apart between buses.
    const QString name = QStringLiteral("tovrin-test-%1-%2").arg(m_busPid).arg(m_connections.size());
    // The list's length numbers the next name (tovrin-test-4321-0, then -1), so entries must not
    // be taken out while the bus lives: a repeated name would give back the older connection.
    m_connections.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateBus::startDaemon(const QString& program, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Appending lets the daemons share one log, with their error output merged in.
    process->setStandardOutputFile(m_dir + QStringLiteral("/daemons.log"), QIODevice::Append);
    process->start(program, arguments);
    // Tells only that the program runs, not that it is on the bus yet; startMock waits for the
    // name besides.
    if (!process->waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    // From here the bus owns the process, and the order of this list decides the order of
    // stopping.
    m_daemons.push_back(std::move(process));
    return true;
}

bool PrivateBus::startMock(const QString& busName, const QStringList& arguments) {
    QStringList all{QStringLiteral("-m"), QStringLiteral("dbusmock"),
                    m_type == Type::session ? QStringLiteral("--session") : QStringLiteral("--system")};
    all += arguments;
    if (!startDaemon(kPython, all))
        return false;
    // After a timeout the mock stays in m_daemons and is stopped with the rest.
    if (!waitForName(busName)) {
        m_error = QStringLiteral("%1 did not appear on the bus; see %2/daemons.log").arg(busName, m_dir);
        return false;
    }
    return true;
}

bool PrivateBus::waitForName(const QString& name, int timeoutMs) {
    // Each call adds a connection, which stays in m_connections until the bus goes.
    QDBusConnection bus = connect();
    if (!bus.isConnected())
        return false;
    // Watching first, then asking: a name taken in between is not missed.
    QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
    // A name already owned returns at once; otherwise wait() runs an event loop so that the
    // watcher's signal can arrive.
    return bus.interface()->isServiceRegistered(name) || registered.wait(timeoutMs);
}

QByteArray PrivateBus::call(const QString& destination, const QString& object, const QString& method,
                            const QStringList& arguments, bool serving) const {
    QProcess gdbus;
    gdbus.setProcessEnvironment(environment());
    QStringList all{QStringLiteral("call"),
                    m_type == Type::session ? QStringLiteral("--session") : QStringLiteral("--system"),
                    QStringLiteral("--dest"),
                    destination,
                    QStringLiteral("--object-path"),
                    object,
                    QStringLiteral("--method"),
                    method};
    // Arguments such as -1 are values, not options.
    if (!arguments.isEmpty())
        all << QStringLiteral("--");
    all += arguments;
    gdbus.start(QStringLiteral("gdbus"), all);
    // One limit of 20 seconds for the whole call, shared by the loop and the wait after it.
    QDeadlineTimer deadline(20000);
    // An object of this process answers only while its event loop runs.
    while (serving && gdbus.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Short waits take turns with event handling, so that the object here can answer gdbus.
        gdbus.waitForFinished(5);
        QCoreApplication::processEvents();
    }
    if (gdbus.state() != QProcess::NotRunning)
        gdbus.waitForFinished(int(deadline.remainingTime()));
    // Still running here means that the time ran out, which counts as a failure like a crash or a
    // non-zero exit.
    if (gdbus.state() != QProcess::NotRunning || gdbus.exitStatus() != QProcess::NormalExit ||
        gdbus.exitCode() != 0)
        return QByteArray();
    QByteArray out = gdbus.readAllStandardOutput();
    // Null is kept for failure, so a successful call without output gives an empty array.
    return out.isNull() ? QByteArray("") : out;
}

} // namespace tovrin::test
