/*
 * Puts a tray item and its menu on the D-Bus session it is given and offers them to a
 * StatusNotifier panel. start() exports both objects first, then offer() asks the watcher for a
 * host and registers with it through two chained asynchronous calls, which end in registered() or
 * unavailable(). Offers are repeated when a watcher or host appears, so m_registered keeps later
 * failures quiet. Clicks arrive as D-Bus slots and either go out as menuRequested() or, for a
 * refused Activate, wait on a timer that the exported menu's opening stops.
 */
#include "gui/tray/StatusNotifierItem.h"

#include "support/ProgramData.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <chrono>

namespace tovrin {

namespace {

const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString watcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
// A panel that opens its menu on a refused Activate asks for it at once.
constexpr std::chrono::milliseconds kPanelOpensMenu{500};

// Renders the icon at several sizes as raw ARGB32, each pixel a 32-bit word in network byte order:
// 0xFF102030 goes out as the bytes FF 10 20 30 on any machine. The width and height sent are those
// of the image, which may differ from the size asked for. An icon that renders nothing gives an
// empty list.
TrayIconPixmapList pixmapsOf(const QIcon& icon) {
    TrayIconPixmapList result;
    for (int size : {16, 22, 24, 32, 48}) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        // The buffer can start uninitialized because the loops below write exactly width * height
        // words; 22 by 22 pixels take 1936 bytes.
        QByteArray pixels(qsizetype(image.width()) * image.height() * 4, Qt::Uninitialized);
        auto* out = reinterpret_cast<quint32*>(pixels.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        result.append({image.width(), image.height(), pixels});
    }
    return result;
}

} // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)) {
    registerTrayDBusTypes();
    // Icons beside the program (share/ next to bin/) are found by the panel too.
    const QString icons = dataBesideProgram() + QStringLiteral("/icons");
    if (QFileInfo(icons + QStringLiteral("/hicolor")).isDir())
        m_iconThemePath = icons;
    m_unansweredActivate.setSingleShot(true);
    m_unansweredActivate.setInterval(kPanelOpensMenu);
    connect(&m_unansweredActivate, &QTimer::timeout, this, [this] { emit menuRequested(m_activatedAt); });
    // The exporter emits aboutToShow when a host opens the root menu, which shows that the panel
    // reacted to the refused click.
    connect(&m_menu, &DBusMenuExporter::aboutToShow, &m_unansweredActivate, &QTimer::stop);
}

StatusNotifierItem::~StatusNotifierItem() {
    if (m_exported) {
        m_bus.unregisterObject(itemPath);
        m_bus.unregisterObject(menuPath);
    }
}

void StatusNotifierItem::start() {
    if (!m_bus.isConnected()) {
        emit unavailable();
        return;
    }
    // The protocols' signals only (the scriptable ones): the others are this program's own.
    constexpr auto exported = QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSlots |
                              QDBusConnection::ExportScriptableSignals;
    m_exported =
        m_bus.registerObject(itemPath, this, exported) && m_bus.registerObject(menuPath, &m_menu, exported);
    if (!m_exported) {
        emit unavailable();
        return;
    }
    // A panel started (or restarted) later takes the item then.
    auto* watcher =
        new QDBusServiceWatcher(watcherService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, &StatusNotifierItem::offer);
    // A watcher may run before it has a host, and then the first offer fails; this signal brings
    // the next one.
    m_bus.connect(watcherService, watcherPath, watcherInterface,
                  QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(offer()));
    offer();
}

void StatusNotifierItem::offer() {
    // Only a watcher with a host shows the item; without one the item would be invisible.
    QDBusMessage get = QDBusMessage::createMethodCall(watcherService, watcherPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << watcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
    auto* hostCheck = new QDBusPendingCallWatcher(m_bus.asyncCall(get, 2000), this);
    connect(hostCheck, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        // Each offer makes a new watcher object owned by this item; without this they would pile
        // up until the item is destroyed.
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> host = *call;
        if (host.isError() || !host.value().variant().toBool()) {
            // A failed repeat offer is not reported once the item has been registered.
            if (!m_registered)
                emit unavailable();
            return;
        }
        QDBusMessage registration = QDBusMessage::createMethodCall(
            watcherService, watcherPath, watcherInterface, QStringLiteral("RegisterStatusNotifierItem"));
        // The unique bus name identifies this connection, so no well-known name has to be claimed.
        registration << m_bus.baseService();
        auto* answer = new QDBusPendingCallWatcher(m_bus.asyncCall(registration, 2000), this);
        connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* reply) {
            reply->deleteLater();
            if (reply->isError()) {
                if (!m_registered)
                    emit unavailable();
                return;
            }
            m_registered = true;
            emit registered();
        });
    });
}

// Both forms are stored before the signals go out, since a panel reads the properties back on
// hearing them. The tooltip carries the icon name too, hence the second signal.
void StatusNotifierItem::setIcon(const QString& themeName, const QIcon& icon) {
    m_iconName = themeName;
    m_pixmaps = pixmapsOf(icon);
    emit NewIcon();
    emit NewToolTip();
}

void StatusNotifierItem::setToolTip(const QString& text) {
    if (m_toolTip == text)
        return;
    m_toolTip = text;
    emit NewToolTip();
}

void StatusNotifierItem::Activate(int x, int y) {
    // Refusing needs a D-Bus call to answer; a direct call from the program goes straight to
    // menuRequested().
    if (m_activateLeavesMenuToPanel && m_menu.wasRead() && calledFromDBus()) {
        // Plasma takes a failed Activate as the item's wish to show its menu.
        sendErrorReply(QDBusError::NotSupported, QStringLiteral("The item is its menu: show the menu."));
        // Kept because the timer fires after this call is over. A click at (1900, 10) whose menu
        // opens within 500 ms ends there; otherwise menuRequested(1900, 10) follows. Another
        // refused click restarts the wait with its own position.
        m_activatedAt = QPoint(x, y);
        m_unansweredActivate.start();
        return;
    }
    emit menuRequested(QPoint(x, y));
}

void StatusNotifierItem::SecondaryActivate(int x, int y) {
    emit menuRequested(QPoint(x, y));
}

void StatusNotifierItem::ContextMenu(int x, int y) {
    emit menuRequested(QPoint(x, y));
}

// The slot exists so that a panel's call gets an ordinary reply; the wheel changes nothing.
void StatusNotifierItem::Scroll(int, const QString&) {}

} // namespace tovrin
