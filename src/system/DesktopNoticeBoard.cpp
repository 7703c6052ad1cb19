#include "system/NotificationManager.h"

#include "support/TextFill.h"

#include <QCoreApplication>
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

NotificationManager::NotificationManager(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection)) {}

// One-off notices stand for a fresh random identifier each time: such an identifier never comes
// again, so the server's new number is all they need and nothing is remembered for them.
void NotificationManager::notifyEjectionSuccess(const QString& volumeName) {
    postOnce({NotificationManager::tr("Volume Ejected"),
              NotificationManager::tr("%1 was safely ejected").arg(volumeName)});
}

void NotificationManager::notifyEjectionFailure(const QString& volumeName, const QString& reason) {
    // The reason comes from the system already worded; it is shown as it came.
    postOnce({NotificationManager::tr("Could Not Eject %1").arg(volumeName), reason});
}

void NotificationManager::notifySystemProcessBlocking(const QString& volumeName,
                                                      const QStringList& processNames) {
    // Both in one pass, so that a "%1" inside the volume name is not taken for a placeholder.
    postOnce({NotificationManager::tr("System Processes Blocking Ejection"),
              NotificationManager::tr("%1 is being used by: %2")
                  .arg(volumeName, processNames.join(QStringLiteral(", ")))});
}

void NotificationManager::notifyTimeMachineWaitStarted(const QString& volumeName,
                                                       const QString& backupProgram) {
    postReplacing(QStringLiteral("tm-wait-") + volumeName,
                  {NotificationManager::tr("Waiting for Backup"),
                   withBackupProgram(
                       NotificationManager::tr("Tovrin will eject %1 when the Time Machine backup finishes."),
                       backupProgram, volumeName)});
}

void NotificationManager::notifyNoTray() {
    postOnce({NotificationManager::tr("Tovrin Needs a Tray"),
              NotificationManager::tr(
                  "This desktop shows no tray icons, so Tovrin's menu has nowhere to appear. Add a "
                  "tray to the panel (on GNOME: the AppIndicator extension) and log in again.")});
}

void NotificationManager::postOnce(const Notice& notice) {
    if (m_connection.isConnected())
        send(notice, 0);
}

void NotificationManager::postReplacing(const QString& identifier, const Notice& notice) {
    if (!m_connection.isConnected())
        return;
    Recurring& recurring = m_recurring[identifier];
    recurring.waiting.enqueue(notice);
    if (!recurring.sending)
        sendNext(identifier);
}

// One notice per identifier on the way at a time: the next one needs the number the server gives
// this one.
void NotificationManager::sendNext(const QString& identifier) {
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

QString NotificationManager::appIcon() {
    // The theme's name where the desktop can find it; run from elsewhere (a build, an unusual
    // prefix) the icon beside the program, by path, which notification servers also take. Looked
    // up once: where the program and the icons are does not change while it runs.
    static const QString icon = [] {
        QString name = QStringLiteral("tovrin");
        const QString file = QStringLiteral("icons/hicolor/scalable/apps/tovrin.svg");
        if (!QStandardPaths::locate(QStandardPaths::GenericDataLocation, file).isEmpty())
            return name;
        const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + file;
        return QFileInfo::exists(beside) ? QFileInfo(beside).canonicalFilePath() : name;
    }();
    return icon;
}

QDBusPendingCall NotificationManager::send(const Notice& notice, quint32 replacesId) {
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
