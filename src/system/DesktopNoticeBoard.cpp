#include "system/DesktopNoticeBoard.h"

#include "support/ProgramData.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace tovrin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

DesktopNoticeBoard::DesktopNoticeBoard(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {}

void DesktopNoticeBoard::post(const Notice& notice) {
    if (m_connection.isConnected())
        send(notice, 0);
}

void DesktopNoticeBoard::postReplacing(const QString& identifier, const Notice& notice) {
    if (!m_connection.isConnected())
        return;
    Recurring& recurring = m_recurring[identifier];
    recurring.waiting.enqueue(notice);
    if (!recurring.sending)
        sendNext(identifier);
}

// One notice per identifier on the way at a time: the next one needs the number the server gives
// this one.
void DesktopNoticeBoard::sendNext(const QString& identifier) {
    Recurring& recurring = m_recurring[identifier];
    if (recurring.waiting.isEmpty()) {
        recurring.sending = false;
        return;
    }
    recurring.sending = true;
    auto* watcher = new QDBusPendingCallWatcher(send(recurring.waiting.dequeue(), recurring.serverId), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier](QDBusPendingCallWatcher* call) {
                call->deleteLater();
                // No server, or one that failed: keep the last number and carry on, silently.
                const QDBusPendingReply<quint32> reply = *call;
                if (reply.isValid())
                    m_recurring[identifier].serverId = reply.value();
                sendNext(identifier);
            });
}

QString DesktopNoticeBoard::appIcon() {
    // The theme's name where the desktop can find it; run from elsewhere (a build, an unusual
    // prefix) the icon beside the program, by path, which notification servers also take. Looked
    // up once: where the program and the icons are does not change while it runs.
    static const QString icon = [] {
        QString name = QStringLiteral("tovrin");
        const QString file = QStringLiteral("icons/hicolor/scalable/apps/tovrin.svg");
        if (!QStandardPaths::locate(QStandardPaths::GenericDataLocation, file).isEmpty())
            return name;
        const QString beside = dataBesideProgram() + QLatin1Char('/') + file;
        return QFileInfo::exists(beside) ? QFileInfo(beside).canonicalFilePath() : name;
    }();
    return icon;
}

QDBusPendingCall DesktopNoticeBoard::send(const Notice& notice, quint32 replacesId) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The freedesktop sound theme's name for an incoming message: the desktop's default alert. The
    // desktop entry lets the notification server group, name and configure Tovrin's notices.
    const QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
                            {QStringLiteral("desktop-entry"), QStringLiteral("tovrin")}};
    message << QStringLiteral("Tovrin") << replacesId << appIcon() << notice.title << notice.body
            << QStringList() << hints << qint32(-1);
    return m_connection.asyncCall(message);
}

} // namespace tovrin
