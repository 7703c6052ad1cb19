#include "gui/app/TrayIcon.h"

#include "app/TovrinApp.h"
#include "gui/app/StatusIcon.h"
#include "gui/menu/MenuRenderer.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QSystemTrayIcon>

#include <chrono>

namespace tovrin {

namespace {

constexpr std::chrono::seconds kTrayGracePeriod{8};

// Qt hands the tray to a StatusNotifier panel when one is registered, and the panel then draws
// the context menu from what Qt exports over D-Bus. The same question Qt asks, with a short limit.
bool panelDrawsTheMenu() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace

TrayIcon::TrayIcon(TovrinApp& app, QObject* parent)
    : QObject(parent), m_app(app), m_tray(new QSystemTrayIcon(this)) {
    m_context.drawer = panelDrawsTheMenu() ? MenuRenderer::Drawer::panel : MenuRenderer::Drawer::qt;
    m_tray->setContextMenu(m_context.menu.get());
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(0);
    connect(&m_updateTimer, &QTimer::timeout, this, &TrayIcon::update);
    connect(&m_app, &TovrinApp::stateChanged, &m_updateTimer, qOverload<>(&QTimer::start));
    connect(m_context.menu.get(), &QMenu::aboutToShow, this, [this] {
        update();
        m_app.menuWillOpen();
    });
    // The context menu may belong to the panel (exported over D-Bus), which Qt then does not pop
    // up itself; a click on the icon opens a menu of the program's own.
    connect(m_popup.menu.get(), &QMenu::aboutToShow, this, [this] {
        draw(m_popup, m_app.menu());
        m_app.menuWillOpen();
    });
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !m_popup.menu->isVisible() && !m_context.menu->isVisible())
            m_popup.menu->popup(QCursor::pos());
    });
    update();
}

TrayIcon::~TrayIcon() {
    // The tray refers to the menu; it goes first.
    delete m_tray;
}

void TrayIcon::show() {
    m_tray->show();
    QTimer::singleShot(kTrayGracePeriod, this, [this] {
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            emit noTrayFound();
    });
}

void TrayIcon::update() {
    m_updateTimer.stop();
    const QList<MenuEntry> entries = m_app.menu();
    draw(m_context, entries);
    if (m_popup.menu->isVisible())
        draw(m_popup, entries);
    const QString toolTip = MainMenu::toolTip(m_app.volumes());
    if (m_tray->toolTip() != toolTip)
        m_tray->setToolTip(toolTip);
    const std::pair icon{m_app.symbol(), m_app.showsUpdateBadge()};
    if (m_shownIcon == icon)
        return;
    m_shownIcon = icon;
    m_tray->setIcon(StatusIcon::make(icon.first, icon.second));
}

void TrayIcon::draw(ShownMenu& shown, const QList<MenuEntry>& entries) {
    // Drawing again replaces every item: a panel showing the menu rebuilds it and closes open
    // submenus. So only a menu that would look or act differently is drawn again.
    QString description = MenuEntry::describe(entries);
    const QList<Volume>& volumes = m_app.volumes();
    if (shown.drawn && description == shown.description && sameContents(volumes, shown.volumes))
        return;
    MenuRenderer::render(shown.menu.get(), entries, shown.drawer);
    MenuRenderer::keepOnScreen(shown.menu.get());
    shown.drawn = true;
    shown.description = std::move(description);
    shown.volumes = volumes;
}

} // namespace tovrin
