/*
 * Asks the bus daemon for the credentials behind a connection name and turns the answer into a
 * BusCaller, or into nothing when the user cannot be told.
 */
#include "holders/BusCaller.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QVariantMap>

#include <QCoroDBusPendingCall>

namespace tovrin::holders {

QCoro::Task<std::optional<BusCaller>> busCaller(QDBusConnection bus, QString sender) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionCredentials"));
    call << sender;
    // The wait is at most 25 seconds, and co_await leaves the event loop running meanwhile.
    QDBusPendingCall pending = bus.asyncCall(call, 25000);
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sv}"))
        co_return std::nullopt;
    const auto credentials = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    const QVariant uid = credentials.value(QStringLiteral("UnixUserID"));
    // The type must match exactly: a missing entry is an invalid QVariant, whose toUInt() gives 0,
    // and that is root's uid.
    if (uid.metaType() != QMetaType::fromType<uint>())
        co_return std::nullopt;
    BusCaller caller;
    caller.uid = uid_t(uid.toUInt());
    // The bus leaves the groups out unless it knows them all.
    const QVariant groups = credentials.value(QStringLiteral("UnixGroupIDs"));
    // A list inside a variant may arrive still marshalled, as a QDBusArgument, or already
    // converted. The signature is checked before the cast; anything else leaves the groups empty
    // while the user still counts.
    const bool listed = groups.metaType() == QMetaType::fromType<QDBusArgument>()
                            ? groups.value<QDBusArgument>().currentSignature() == QLatin1String("au")
                            : groups.canConvert<QList<uint>>();
    if (listed) {
        for (const uint gid : qdbus_cast<QList<uint>>(groups))
            caller.groups.append(gid_t(gid));
    }
    co_return caller;
}

} // namespace tovrin::holders
