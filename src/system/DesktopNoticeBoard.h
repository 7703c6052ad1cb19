#pragma once

#include "system/NoticeBoard.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <QObject>
#include <QQueue>

namespace tovrin {

// Notices posted to the freedesktop notification server on the session bus. The server numbers
// its notices itself; a notice whose identifier can come again (the backup wait) carries the number
// of the earlier one so that the server replaces it. Main thread.
class DesktopNoticeBoard : public QObject, public NoticeBoard {
    Q_OBJECT
public:
    explicit DesktopNoticeBoard(QDBusConnection connection = QDBusConnection::sessionBus(),
                                QObject* parent = nullptr);

    void post(const Notice& notice) override;
    void postReplacing(const QString& identifier, const Notice& notice) override;

private:
    // A recurring identifier: the server's number for its last notice, and the notices that wait
    // for an earlier one's number before they can be sent.
    struct Recurring {
        quint32 serverId = 0;
        bool sending = false;
        QQueue<Notice> waiting;
    };
    void sendNext(const QString& identifier);
    QDBusPendingCall send(const Notice& notice, quint32 replacesId);
    // What Notify is given as the application icon.
    static QString appIcon();

    QDBusConnection m_connection;
    // Only identifiers that can recur are kept: one-off identifiers would only pile up.
    QHash<QString, Recurring> m_recurring;
};

} // namespace tovrin
