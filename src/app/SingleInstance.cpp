/*
 * Lets a second start find the first over the session bus. claim() exports the object and requests
 * the name; when it gives false, the caller can use handOver() to call Activate on the owner,
 * where it comes out as activationRequested. Both wait as coroutines, so the event loop keeps
 * running.
 */
#include "app/SingleInstance.h"

#include <QCoroDBusPendingCall>
#include <QCoroDBusPendingReply>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>

namespace tovrin {

namespace {
constexpr int kHandOverTimeoutMs = 5000;
}

// handOver() uses this as the interface name too, so it must stay equal to the "D-Bus Interface"
// class info in the header.
const QString SingleInstance::busName = QStringLiteral("app.tovrin.Tovrin");
const QString SingleInstance::objectPath = QStringLiteral("/app/tovrin/Tovrin");

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    if (m_exported)
        m_bus.unregisterObject(objectPath);
}

QCoro::Task<bool> SingleInstance::claim() {
    if (!m_bus.isConnected())
        co_return true;
    // The object first, so a later start that sees the name finds someone to talk to.
    if (!m_exported)
        m_exported = m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    QDBusMessage request = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    // With this flag a taken name is refused at once instead of this process being queued as its
    // next owner.
    constexpr uint doNotQueue = 4;
    request << busName << doNotQueue;
    QDBusPendingReply<uint> reply = m_bus.asyncCall(request);
    co_await reply;
    // Another owner answers "exists" (3); a bus that failed to answer cannot tell anything apart.
    constexpr uint exists = 3;
    // Asking again while already the owner is answered with 4, which also counts as a yes.
    co_return reply.isError() || reply.value() != exists;
}

QCoro::Task<bool> SingleInstance::handOver(bool onboarding) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(busName, objectPath, busName, QStringLiteral("Activate"));
    call << onboarding;
    QDBusPendingCall pending = m_bus.asyncCall(call, kHandOverTimeoutMs);
    co_await pending;
    co_return !pending.isError();
}

void SingleInstance::Activate(bool onboarding) {
    emit activationRequested(onboarding);
}

} // namespace tovrin
