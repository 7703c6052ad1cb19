/*
 * Puts one authorisation question to polkit over D-Bus and reduces the answer to one of four
 * outcomes. The sender's bus name becomes the subject, the call goes out without blocking, and the
 * coroutine resumes on a reply, an error or a timeout. A reply that cannot be read as expected
 * becomes failed, which keeps "no answer" apart from a refusal.
 */
#include "holders/PolkitAuthority.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMap>
#include <QVariant>

#include <QCoroDBusPendingCall>

namespace tovrin::holders {

namespace {

constexpr quint32 kAllowUserInteraction = 1;

// The caller as polkit knows it: its connection on the bus, whose process and user the bus vouches for.
QDBusArgument busNameSubject(const QString& sender) {
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name");
    subject.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QDBusVariant>());
    subject.beginMapEntry();
    subject << QStringLiteral("name") << QDBusVariant(sender);
    subject.endMapEntry();
    subject.endMap();
    subject.endStructure();
    return subject;
}

// The key and value types are given outright because an empty map has no entry from which its
// signature, a{ss}, could follow.
QDBusArgument noDetails() {
    QDBusArgument details;
    details.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QString>());
    details.endMap();
    return details;
}

} // namespace

QCoro::Task<Authorization> PolkitAuthority::check(QString sender, QString action, bool interactive) const {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    call << QVariant::fromValue(busNameSubject(sender)) << action << QVariant::fromValue(noDetails())
         << quint32(interactive ? kAllowUserInteraction : 0) << QString();
    // An interactive check waits promptTimeout, 5 minutes or 300000 ms, as a person may be typing
    // a password; otherwise 25 seconds. Running out of time yields an error message, hence failed.
    const auto timeout =
        interactive ? std::chrono::milliseconds(promptTimeout) : std::chrono::milliseconds(25000);
    QDBusPendingCall pending = m_bus.asyncCall(call, int(timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return Authorization::failed;
    const QVariant result = reply.arguments().constFirst();
    if (!result.canConvert<QDBusArgument>())
        co_return Authorization::failed;
    const QDBusArgument argument = result.value<QDBusArgument>();
    // The reads below follow this signature in order: two booleans, then a string map. A reply of
    // another shape is turned away before extraction starts.
    if (argument.currentSignature() != QLatin1String("(bba{ss})"))
        co_return Authorization::failed;
    bool authorized = false;
    bool challenge = false;
    QMap<QString, QString> details;
    argument.beginStructure();
    argument >> authorized >> challenge >> details;
    argument.endStructure();
    if (authorized)
        co_return Authorization::granted;
    co_return details.value(QStringLiteral("polkit.dismissed")) == QLatin1String("true")
        ? Authorization::dismissed
        : Authorization::denied;
}

} // namespace tovrin::holders
