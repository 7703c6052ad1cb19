#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tovrin::test {

// A system bus of the test's own (dbus-daemon with a permissive policy on a socket in `dir`) and
// the daemons a test starts on it: a polkit stand-in, udevd, udisksd, dbusmock peers. Everything
// started here is stopped again, by pid, in reverse order.
class PrivateSystemBus {
public:
    // Empty when the tools exist here; otherwise what is missing.
    static QString unavailableReason(bool needsUdisks);

    explicit PrivateSystemBus(const QString& dir);
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    QProcessEnvironment environment() const;

    // polkit that allows everything.
    bool startPolkit();
    // udevd, unless one already runs on this machine (it is machine-wide).
    bool startUdev();
    bool startUdisks();
    // `python3 -m dbusmock --system` with the given arguments; waits for `busName`.
    bool startMock(const QString& busName, const QStringList& arguments);

    // `gdbus call` on this bus; returns its output, or a null array on failure.
    QByteArray call(const QString& destination, const QString& object, const QString& method,
                    const QStringList& arguments = {}) const;
    bool waitForName(const QString& name, int timeoutMs = 10000) const;

private:
    bool startDaemon(const QString& program, const QStringList& arguments);

    QString m_dir;
    QString m_address;
    qint64 m_busPid = 0;
    QString m_error;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
};

} // namespace tovrin::test
