#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tovrin::test {

// Permissive by default. `strict`: the system bus's own default policy (owning a name and calling
// a method need a policy file's leave), with the given policy folders read and the services in the
// given folders started on demand.
struct BusPolicy {
    bool strict = false;
    QStringList serviceDirs;
    QStringList policyDirs;
};

// A D-Bus bus of the test's own: dbus-daemon with a permissive policy and no activatable services
// (a name has an owner only when the test started one) on a socket in `dir`, the daemons a test
// starts on it, and the test's connections to it. Everything is stopped again, by pid, in reverse
// order. Daemons' output goes to `dir`/daemons.log.
class PrivateBus {
public:
    enum class Type { session, system };
    using Policy = BusPolicy;

    // Empty when dbus-daemon and python3-dbusmock exist here; otherwise what is missing.
    static QString unavailableReason();

    PrivateBus(const QString& dir, Type type, const Policy& policy = {});
    virtual ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    // This environment with the bus's address in the variable its type uses.
    QProcessEnvironment environment() const;

    // A new connection of this process to the bus; closed when the bus goes.
    QDBusConnection connect();
    // `python3 -m dbusmock` on this bus with the given arguments; waits until `busName` is owned.
    bool startMock(const QString& busName, const QStringList& arguments);
    bool waitForName(const QString& name, int timeoutMs = 10000);
    // `gdbus call` on this bus; its output, or a null array on failure. `serving`: the callee is an
    // object of this process, which answers while the call runs the event loop.
    QByteArray call(const QString& destination, const QString& object, const QString& method,
                    const QStringList& arguments = {}, bool serving = false) const;

protected:
    QString dir() const { return m_dir; }
    bool startDaemon(const QString& program, const QStringList& arguments);
    // Stops the daemons started on the bus, last first.
    void stopDaemons();
    QString m_error;

private:
    QString m_dir;
    Type m_type;
    QString m_address;
    qint64 m_busPid = 0;
    QStringList m_connections;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
};

} // namespace tovrin::test
