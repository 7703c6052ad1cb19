/*
 * Asks the mock notification server which calls it logged and turns them into plain values.
 * recorded() fetches the arguments of each logged call of one method; notifyCalls and closeCalls
 * pick them apart by position. A failed query gives an empty list, the same as no calls.
 */
#include "MockNotifications.h"

#include <QDBusArgument>
#include <QDBusMessage>

namespace tovrin::test {

namespace {

// Each recorded call's arguments.
QList<QVariantList> recorded(QDBusConnection bus, const QString& method) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetMethodCalls"));
    message << method;
    const QDBusMessage reply = bus.call(message);
    QList<QVariantList> calls;
    if (reply.type() != QDBusMessage::ReplyMessage)
        return calls;
    const QDBusArgument log = reply.arguments().value(0).value<QDBusArgument>();
    log.beginArray();
    while (!log.atEnd()) {
        quint64 timestamp = 0;
        QVariantList arguments;
        log.beginStructure();
        // Each entry is a time followed by the argument list; the time is read only to step past
        // it.
        log >> timestamp >> arguments;
        log.endStructure();
        calls.append(arguments);
    }
    log.endArray();
    return calls;
}

} // namespace

QList<NotifyCall> notifyCalls(QDBusConnection bus) {
    QList<NotifyCall> calls;
    for (const QVariantList& a : recorded(bus, QStringLiteral("Notify"))) {
        // A Notify call has eight arguments; the check keeps a[7] in range.
        if (a.size() == 8)
            calls.append({a[0].toString(), a[1].toUInt(), a[2].toString(), a[3].toString(), a[4].toString(),
                          qdbus_cast<QStringList>(a[5]), qdbus_cast<QVariantMap>(a[6]), a[7].toInt()});
    }
    return calls;
}

QList<uint> closeCalls(QDBusConnection bus) {
    QList<uint> ids;
    for (const QVariantList& a : recorded(bus, QStringLiteral("CloseNotification")))
        ids.append(a.value(0).toUInt());
    return ids;
}

} // namespace tovrin::test
