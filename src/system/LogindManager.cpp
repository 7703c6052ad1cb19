/*
 * Asks logind over D-Bus to delay sleep and shutdown, and passes its announcements of both on as
 * Qt signals. The constructor subscribes the two slots, which do nothing but emit again. A request
 * for an inhibitor goes out as an asynchronous call, and the descriptor in the reply is wrapped in
 * the object the caller holds. Each way to fail ends in an Inhibition without inhibitor and with a
 * problem text.
 */
#include "system/LogindManager.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>

namespace tovrin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kCallTimeoutMs = 10000;

// The descriptor logind handed out is the inhibitor: it lasts while a copy stays open.
class DescriptorInhibitor final : public LoginManager::Inhibitor {
public:
    explicit DescriptorInhibitor(const QDBusUnixFileDescriptor& descriptor) : m_descriptor(descriptor) {}

private:
    // Copies share one descriptor, closed with the last of them, so the delay outlives the D-Bus
    // reply and ends with the last shared_ptr.
    QDBusUnixFileDescriptor m_descriptor;
};

} // namespace

LogindManager::LogindManager(QDBusConnection connection, QObject* parent)
    : LoginManager(parent), m_connection(std::move(connection)) {
    if (!m_connection.isConnected())
        return;
    // QtDBus delivers a bus signal to a slot named by its signature only.
    m_connection.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                         SLOT(onPrepareForSleep(bool)));
    m_connection.connect(kService, kPath, kManager, QStringLiteral("PrepareForShutdown"), this,
                         SLOT(onPrepareForShutdown(bool)));
}

QCoro::Task<LoginManager::Inhibition> LogindManager::inhibitSleepAndShutdown(QString why) {
    if (!m_connection.isConnected())
        co_return Inhibition{nullptr, QStringLiteral("the system bus cannot be reached")};
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:shutdown") << QStringLiteral("Tovrin") << why << QStringLiteral("delay");
    QDBusPendingCall pending = m_connection.asyncCall(call, kCallTimeoutMs);
    const QDBusMessage reply = co_await pending;
    // A call that runs into the 10 second limit also arrives here, as an error message.
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return Inhibition{nullptr,
                             QStringLiteral("logind does not answer (%1)").arg(reply.errorMessage())};
    // value(0) yields an empty QVariant when the reply has no arguments, which becomes an invalid
    // descriptor and is caught below.
    const auto descriptor = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
    if (!descriptor.isValid())
        co_return Inhibition{nullptr, QStringLiteral("logind gave no inhibitor")};
    co_return Inhibition{std::make_shared<DescriptorInhibitor>(descriptor), QString()};
}

void LogindManager::onPrepareForSleep(bool starting) {
    emit prepareForSleep(starting);
}

void LogindManager::onPrepareForShutdown(bool starting) {
    emit prepareForShutdown(starting);
}

} // namespace tovrin
