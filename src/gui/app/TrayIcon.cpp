#include "gui/app/TrayIcon.h"

#include "app/TovrinApp.h"
#include "gui/app/StatusIcon.h"
#include "gui/menu/MenuRenderer.h"
#include "gui/support/LazyThemeIcon.h"
#include "gui/tray/StatusNotifierItem.h"

#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QPalette>
#include <QSystemTrayIcon>

#include <chrono>

namespace tovrin {

namespace {

constexpr std::chrono::seconds kTrayGracePeriod{8};
constexpr std::chrono::minutes kPanelMenuLimit{2};

} // namespace

TrayIcon::TrayIcon(TovrinApp& app, QObject* parent, PanelSettingsPaths panelSettings)
    : QObject(parent), m_app(app), m_item(new StatusNotifierItem(QDBusConnection::sessionBus(), this)),
      m_panelLook(std::move(panelSettings)) {
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(0);
    connect(&m_updateTimer, &QTimer::timeout, this, &TrayIcon::update);
    connect(&m_app, &TovrinApp::stateChanged, &m_updateTimer, qOverload<>(&QTimer::start));
    connect(&m_item->menuExporter(), &DBusMenuExporter::aboutToShow, this, &TrayIcon::panelMenuOpened);
    connect(&m_item->menuExporter(), &DBusMenuExporter::closed, this, &TrayIcon::panelMenuClosed);
    m_panelMenuLimit.setSingleShot(true);
    m_panelMenuLimit.setInterval(kPanelMenuLimit);
    connect(&m_panelMenuLimit, &QTimer::timeout, this, &TrayIcon::panelMenuClosed);
    connect(&m_menuWatch, &X11MenuWatch::menusClosed, this, &TrayIcon::panelMenuClosed);
    connect(m_item, &StatusNotifierItem::menuRequested, this, &TrayIcon::openPopup);
    // Either click shows the panel's drawing of the menu, where the panel can draw it; on Wayland a
    // click on the icon opens the drives window instead (see openPopup).
    m_item->setActivateLeavesMenuToPanel(QGuiApplication::platformName() != QLatin1String("wayland"));
    connect(m_item, &StatusNotifierItem::unavailable, this, &TrayIcon::useSystemTray);
    m_graceTimer.setSingleShot(true);
    m_graceTimer.setInterval(kTrayGracePeriod);
    connect(&m_graceTimer, &QTimer::timeout, this, [this] {
        if (!m_item->isRegistered() && !(m_tray && QSystemTrayIcon::isSystemTrayAvailable()))
            emit noTrayFound();
    });
    connect(m_item, &StatusNotifierItem::registered, this, [this] {
        m_graceTimer.stop();
        // A panel that came after the old tray takes over.
        delete m_tray;
        m_tray = nullptr;
    });
    connect(m_popup.get(), &QMenu::aboutToShow, this, [this] {
        drawPopup(m_app.menu());
        menuOpening();
        m_app.viewOpened();
    });
    connect(m_popup.get(), &QMenu::aboutToHide, this, [this] { m_app.viewClosed(); });
    connect(&m_panelLook, &PanelLookWatch::changed, this, &TrayIcon::update);
    m_panelLook.start();
    update();
}

TrayIcon::~TrayIcon() {
    // The tray and the panel may refer to the menu; they go first.
    delete m_tray;
    delete m_item;
}

void TrayIcon::show() {
    m_item->start();
    if (!m_item->isRegistered())
        m_graceTimer.start();
}

void TrayIcon::useSystemTray() {
    if (m_tray)
        return;
    m_tray = new QSystemTrayIcon(this);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
            openPopup(QCursor::pos());
    });
    m_shownIcon.reset();
    update();
    m_tray->show();
}

void TrayIcon::menuOpening() {
    update();
    m_app.menuWillOpen();
}

void TrayIcon::panelMenuOpened() {
    menuOpening();
    m_panelMenuLimit.start();
    if (m_panelMenuOpen)
        return;
    m_panelMenuOpen = true;
    m_app.viewOpened();
}

void TrayIcon::panelMenuClosed() {
    m_panelMenuLimit.stop();
    m_item->menuExporter().menuClosed();
    if (!m_panelMenuOpen)
        return;
    m_panelMenuOpen = false;
    m_app.viewClosed();
}

void TrayIcon::openPopup(QPoint position) {
    // A Wayland client cannot place a popup at another program's icon: it would be a window of
    // its own, tiled full screen by some compositors.
    if (QGuiApplication::platformName() == QLatin1String("wayland")) {
        emit windowRequested();
        return;
    }
    if (m_popup->isVisible())
        return;
    m_popup->popup(position.isNull() ? QCursor::pos() : position);
    // Qt places it by the point the panel gave (the pointer, on the panel): it is moved off the
    // panel into the screen's usable area.
    MenuRenderer::keepOnScreen(m_popup.get());
}

void TrayIcon::update() {
    m_updateTimer.stop();
    const QList<MenuEntry> entries = m_app.menu();
    m_item->menuExporter().setEntries(entries);
    if (m_popup->isVisible())
        drawPopup(entries);
    const QString toolTip =
        MainMenu::toolTip(m_app.volumes(), [this](const Volume& v) { return m_app.flowState(v).isEjecting; });
    m_item->setToolTip(toolTip);
    if (m_tray && m_tray->toolTip() != toolTip)
        m_tray->setToolTip(toolTip);
    const PanelLook& panel = m_panelLook.look();
    // Where no settings file tells the panel's colour, the desktop's window colour stands in.
    const IconShadeChoice choice = chooseIconShade(
        panel.backgrounds.isEmpty() ? QList<QColor>{QGuiApplication::palette().color(QPalette::Window)}
                                    : panel.backgrounds);
    // The installed theme icon goes to the panel by name: a panel that recolours icons gets the
    // symbolic one, any other the shade that reads on it. The pixmaps beside it are the drawn
    // ones, which need no image loader to make.
    const MainMenu::Symbol symbol = m_app.symbol();
    const bool badge = m_app.showsUpdateBadge();
    const ShownIcon icon{symbol, badge, panel.host == PanelHost::recolouring, choice.shade};
    if (m_shownIcon == icon)
        return;
    m_shownIcon = icon;
    const QString themeName =
        StatusIcon::themeName(symbol, badge, icon.symbolic ? std::nullopt : std::optional(choice.shade));
    m_item->setIcon(themeName, StatusIcon::drawnIcon(symbol, badge, shadeColor(choice.shade)));
    // An XEmbed tray shows the icon as drawn.
    if (m_tray)
        m_tray->setIcon(StatusIcon::make(symbol, badge, choice.shade));
}

void TrayIcon::drawPopup(const QList<MenuEntry>& entries) {
    // Drawing again replaces every item and closes open submenus: only a menu that would look or
    // act differently is drawn again (the same holder name under another pid acts differently).
    QString description = MenuEntry::describe(entries);
    const QList<Volume>& volumes = m_app.volumes();
    if (description == m_popupDescription && sameContents(volumes, m_popupVolumes) && !m_popup->isEmpty())
        return;
    MenuRenderer::render(m_popup.get(), entries, entryIcon);
    MenuRenderer::keepOnScreen(m_popup.get());
    m_popupDescription = std::move(description);
    m_popupVolumes = volumes;
}

} // namespace tovrin
