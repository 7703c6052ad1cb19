/*
 * Talks to the holder service over D-Bus: it lists the processes that hold a mount, checks that
 * the service answers, and asks it to quit one of them. holders() and answers() block the calling
 * thread, while quit() is a coroutine that suspends until the reply arrives. Failures come back as
 * an empty optional, false or a SignalResult.
 */
#include "platform/linux/holders/HolderServiceClient.h"

#include "platform/linux/holders/HolderServiceProtocol.h"

#include <QDBusMessage>
#include <QDBusPendingCall>

#include <algorithm>
#include <climits>

#include <QCoroDBusPendingCall>

namespace tovrin::holders {

namespace {

QDBusMessage methodCall(const char* method) {
    return QDBusMessage::createMethodCall(QLatin1String(kServiceName), QLatin1String(kObjectPath),
                                          QLatin1String(kInterface), QLatin1String(method));
}

} // namespace

HolderServiceClient::HolderServiceClient(QDBusConnection bus) : m_bus(std::move(bus)) {
    registerTypes();
}

std::optional<HolderScan> HolderServiceClient::holders(const QString& mountPath) const {
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = methodCall("ListHolders");
    call << toBusPath(mountPath);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, int(answerTimeout.count()));
    // The signature is checked first because the code below relies on it: an array of entries, a
    // boolean and an unsigned count, read by position.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a(itsayu)bu"))
        return std::nullopt;
    const QList<QVariant> arguments = reply.arguments();
    QList<HolderEntry> entries;
    arguments.at(0).value<QDBusArgument>() >> entries;
    HolderScan scan;
    scan.holders.reserve(entries.size());
    for (const HolderEntry& entry : std::as_const(entries)) {
        // Entries with a pid of 0 or below are dropped, as they name no single process. A path
        // that cannot be converted becomes empty, and its entry is kept.
        if (entry.pid > 0)
            scan.holders.append({entry.pid, entry.name, fromBusPath(entry.filePath).value_or(QString())});
    }
    // The reply has only a yes or no here, so the count is 0 or 1.
    scan.unreadable = arguments.at(1).toBool() ? 0 : 1;
    // Clamped before the cast: 4294967295 becomes INT_MAX instead of a negative number.
    scan.omitted = int(std::min<quint32>(arguments.at(2).toUInt(), quint32(INT_MAX)));
    return scan;
}

bool HolderServiceClient::answers() const {
    if (!m_bus.isConnected())
        return false;
    const QDBusMessage reply =
        m_bus.call(methodCall("CheckAccess"), QDBus::Block, int(answerTimeout.count()));
    // Any normal reply counts, whatever it contains; an error or a timeout gives false.
    return reply.type() == QDBusMessage::ReplyMessage;
}

QCoro::Task<SignalResult> HolderServiceClient::quit(ProcessIdentity process, bool force) const {
    if (!m_bus.isConnected())
        co_return SignalResult::permissionDenied;
    QDBusMessage call = methodCall("QuitHolder");
    // The start time goes along because a pid alone may by now belong to another process.
    call << qint32(process.pid) << quint64(process.startTime) << force;
    QDBusPendingCall pending = m_bus.asyncCall(call, int(std::chrono::milliseconds(promptTimeout).count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return SignalResult::delivered;
    const QString error = reply.errorName();
    if (error == QLatin1String(kNoSuchProcess))
        co_return SignalResult::noSuchProcess;
    if (error == QLatin1String(kRefused) || error == QLatin1String(kNotHolding))
        co_return SignalResult::refused;
    // A service that is not on the bus gives the same result as a refused authorisation, as does a
    // closed connection above. Errors not named here, a timeout among them, end as failed.
    if (error == QLatin1String(kNotAuthorized) || error == QLatin1String(kDismissed) ||
        error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown"))
        co_return SignalResult::permissionDenied;
    co_return SignalResult::failed;
}

} // namespace tovrin::holders
