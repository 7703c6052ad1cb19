#include "app/SingleInstance.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>

namespace tovrin {

namespace {
constexpr int kHandOverTimeoutMs = 5000;
}

const QString SingleInstance::busName = QStringLiteral("app.tovrin.Tovrin");
const QString SingleInstance::objectPath = QStringLiteral("/app/tovrin/Tovrin");

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    if (m_exported)
        m_bus.unregisterObject(objectPath);
}

bool SingleInstance::claim() {
    if (!m_bus.isConnected())
        return true;
    // The object first, so a later start that sees the name finds someone to talk to.
    if (!m_exported)
        m_exported = m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    const auto reply = m_bus.interface()->registerService(busName, QDBusConnectionInterface::DontQueueService,
                                                          QDBusConnectionInterface::DontAllowReplacement);
    return !reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceNotRegistered;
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
