#pragma once

#include <QDBusConnection>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tovrin::test {

// One Notify call as python-dbusmock's notification_daemon template recorded it.
struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

// The Notify calls the mock server on `bus` has received, oldest first.
QList<NotifyCall> notifyCalls(QDBusConnection bus);
// The numbers of the notices it was asked to close, oldest first.
QList<uint> closeCalls(QDBusConnection bus);

} // namespace tovrin::test
