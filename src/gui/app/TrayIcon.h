#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include "gui/app/IconContrast.h"
#include "gui/app/PanelBackground.h"
#include "gui/tray/X11MenuWatch.h"
#include "menu/MainMenu.h"
#include "volumes/Volume.h"

#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace tovrin {

class StatusNotifierItem;
class TovrinApp;

// The application in the system tray. Where the panel takes StatusNotifier items, the panel draws
// the menu in the desktop's look on either click; in an older tray (XEmbed) both clicks open the
// program's own menu. The icon follows the state, the menu is drawn again when the state changes
// and when it opens.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(TovrinApp& app, QObject* parent = nullptr,
                      PanelSettingsPaths panelSettings = PanelSettingsPaths::fromEnvironment());
    ~TrayIcon() override;

    // Shows the icon; when after a grace period the desktop still has no tray, says so with
    // noTrayFound() (a panel may start after the program at login).
    void show();
    // The program's own menu, for trays that leave drawing it to the program.
    QMenu* popupMenu() const { return m_popup.get(); }

signals:
    void noTrayFound();
    // The panel left showing the menu to the program where no popup can be placed at the icon
    // (Wayland): the drives window stands in.
    void windowRequested();

private:
    void update();
    void drawPopup(const QList<MenuEntry>& entries);
    void openPopup(QPoint position);
    void menuOpening();
    void useSystemTray();
    void panelMenuOpened();
    void panelMenuClosed();

    TovrinApp& m_app;
    StatusNotifierItem* m_item;
    std::unique_ptr<QMenu> m_popup = std::make_unique<QMenu>();
    QString m_popupDescription;
    QList<Volume> m_popupVolumes;
    QSystemTrayIcon* m_tray = nullptr; // only without a StatusNotifier panel
    // What the panel is drawn like, for an icon that reads on it.
    PanelLookWatch m_panelLook;
    // What the icon shows now: it is only drawn again when that changes.
    struct ShownIcon {
        MainMenu::Symbol symbol;
        bool updateBadge;
        bool symbolic; // the panel draws it in its own colour
        IconShade shade;
        bool operator==(const ShownIcon&) const = default;
    };
    std::optional<ShownIcon> m_shownIcon;
    // Changes come in bursts (a refresh publishes per volume): one redraw per turn of the loop,
    // never from inside the command that caused it.
    QTimer m_updateTimer;
    // Ends when the item is registered: a settled tray has no timer left to wake it.
    QTimer m_graceTimer;
    // The panel's drawing of the menu is open. A panel that never says "closed" (some do not)
    // is taken to have closed it after a while, so that nothing keeps looking.
    bool m_panelMenuOpen = false;
    QTimer m_panelMenuLimit;
    // GTK's panels say the menu closed only through the display.
    X11MenuWatch m_menuWatch;
};

} // namespace tovrin
