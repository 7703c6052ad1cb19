#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tovrin::test {

// A session bus of the test's own (dbus-daemon on a socket in `dir`, with no activatable services,
// so a name has an owner only when the test started one), the dbusmock peers a test starts on it,
// and the test's connections to it. Everything is stopped again, by pid, in reverse order.
class PrivateSessionBus {
public:
    // Empty when dbus-daemon and python3-dbusmock exist here; otherwise what is missing.
    static QString unavailableReason();

    explicit PrivateSessionBus(const QString& dir);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    QProcessEnvironment environment() const;

    // A new connection of this process to the bus; closed when the bus goes.
    QDBusConnection connect();
    // `python3 -m dbusmock --session` with the given arguments; waits until `busName` is owned.
    bool startMock(const QString& busName, const QStringList& arguments);
    bool waitForName(const QString& name, int timeoutMs = 10000);

private:
    QString m_dir;
    QString m_address;
    qint64 m_busPid = 0;
    QString m_error;
    QStringList m_connections;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
};

} // namespace tovrin::test
