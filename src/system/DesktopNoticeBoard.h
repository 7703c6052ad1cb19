#pragma once

#include "system/NoticeBoard.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <QObject>
#include <QQueue>

#include <optional>

namespace tovrin {

// Notices posted to the freedesktop notification server on the session bus. The server numbers
// its notices itself; a notice whose identifier can come again (the backup wait, an eject's
// write-out) carries the number of the earlier one so that the server replaces it. Main thread.
class DesktopNoticeBoard : public QObject, public NoticeBoard {
    Q_OBJECT
public:
    explicit DesktopNoticeBoard(QDBusConnection connection = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);
    ~DesktopNoticeBoard() override;

    void post(const Notice& notice) override;
    void postReplacing(const QString& identifier, const Notice& notice) override;
    void withdraw(const QString& identifier) override;

private:
    // A recurring identifier: the server's number for its last notice, whether that one is ongoing,
    // and what waits for an earlier notice's number before it can be sent (a notice, or none for
    // taking it away).
    struct Recurring {
        quint32 serverId = 0;
        bool ongoing = false;
        bool sending = false;
        QQueue<std::optional<Notice>> waiting;
    };
    void enqueue(const QString& identifier, std::optional<Notice> step);
    void sendNext(const QString& identifier);
    QDBusPendingCall send(const Notice& notice, quint32 replacesId);
    void close(quint32 serverId);
    // What Notify is given as the application icon.
    static QString appIcon();

    QDBusConnection m_connection;
    // Only identifiers that can recur are kept: one-off identifiers would only pile up.
    QHash<QString, Recurring> m_recurring;
};

} // namespace tovrin
