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

// An ongoing notice would stay up with nobody left to end it. (A closing sent without awaiting a
// reply still leaves when the program ends at once; a call would not.)
DesktopNoticeBoard::~DesktopNoticeBoard() {
    for (const Recurring& recurring : std::as_const(m_recurring)) {
        if (recurring.ongoing)
            close(recurring.serverId);
    }
}

void DesktopNoticeBoard::post(const Notice& notice) {
    if (m_connection.isConnected())
        send(notice, 0);
}

void DesktopNoticeBoard::postReplacing(const QString& identifier, const Notice& notice) {
    enqueue(identifier, notice);
}

void DesktopNoticeBoard::withdraw(const QString& identifier) {
    if (m_recurring.contains(identifier))
        enqueue(identifier, std::nullopt);
}

void DesktopNoticeBoard::enqueue(const QString& identifier, std::optional<Notice> step) {
    if (!m_connection.isConnected())
        return;
    Recurring& recurring = m_recurring[identifier];
    recurring.waiting.enqueue(step);
    if (!recurring.sending)
        sendNext(identifier);
}

// One notice per identifier on the way at a time: the next one needs the number the server gives
// this one.
void DesktopNoticeBoard::sendNext(const QString& identifier) {
    Recurring& recurring = m_recurring[identifier];
    while (!recurring.waiting.isEmpty() && !recurring.waiting.head()) {
        recurring.waiting.dequeue();
        close(recurring.serverId);
        recurring.serverId = 0; // what comes next under it is a notice of its own
        recurring.ongoing = false;
    }
    if (recurring.waiting.isEmpty()) {
        recurring.sending = false;
        return;
    }
    recurring.sending = true;
    const Notice notice = *recurring.waiting.dequeue();
    recurring.ongoing = notice.ongoing;
    auto* watcher = new QDBusPendingCallWatcher(send(notice, recurring.serverId), this);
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

void DesktopNoticeBoard::close(quint32 serverId) {
    if (serverId == 0 || !m_connection.isConnected())
        return;
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("CloseNotification"));
    message << serverId;
    m_connection.send(message);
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
    // The desktop entry lets the notification server group, name and configure Tovrin's notices.
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("tovrin")}};
    if (notice.ongoing) {
        // Updated in place about once a second: no sound each time, no pile in the history, and
        // no expiry while it lasts.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(0)));
        hints.insert(QStringLiteral("transient"), true);
        hints.insert(QStringLiteral("suppress-sound"), true);
    } else {
        // The freedesktop sound theme's name for an incoming message: the desktop's default alert.
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    }
    message << QStringLiteral("Tovrin") << replacesId << appIcon() << notice.title << notice.body
            << QStringList() << hints << qint32(notice.ongoing ? 0 : -1);
    return m_connection.asyncCall(message);
}

} // namespace tovrin
