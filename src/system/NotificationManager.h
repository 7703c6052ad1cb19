#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

namespace tovrin {

// The app's desktop notifications, posted to the freedesktop notification server on the session
// bus. Every operation returns at once and never fails: without a server (or a bus) nothing is
// shown and nothing is reported. The server numbers its notices itself; a notice whose identifier
// can come again (the backup wait) carries the number of the earlier one so that the server
// replaces it. Main thread.
class NotificationManager : public QObject {
    Q_OBJECT
public:
    explicit NotificationManager(QDBusConnection connection = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);

    void notifyEjectionSuccess(const QString& volumeName);
    void notifyEjectionFailure(const QString& volumeName, const QString& reason);
    void notifySystemProcessBlocking(const QString& volumeName, const QStringList& processNames);
    // `backupProgram`: the program writing the backup; empty when not known.
    void notifyTimeMachineWaitStarted(const QString& volumeName, const QString& backupProgram = QString());
    // The desktop shows no tray, so the program runs without a way in.
    void notifyNoTray();

private:
    struct Notice {
        QString title;
        QString body;
    };
    // A recurring identifier: the server's number for its last notice, and the notices that wait
    // for an earlier one's number before they can be sent.
    struct Recurring {
        quint32 serverId = 0;
        bool sending = false;
        QQueue<Notice> waiting;
    };

    void postOnce(const Notice& notice);
    void postReplacing(const QString& identifier, const Notice& notice);
    void sendNext(const QString& identifier);
    QDBusPendingCall send(const Notice& notice, quint32 replacesId);
    // What Notify is given as the application icon.
    static QString appIcon();

    QDBusConnection m_connection;
    // Only identifiers that can recur are kept: one-off identifiers would only pile up.
    QHash<QString, Recurring> m_recurring;
};

} // namespace tovrin
