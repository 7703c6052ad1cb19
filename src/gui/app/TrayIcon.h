#pragma once

#include <QMenu>
#include <QObject>
#include <QTimer>

#include "gui/menu/MenuRenderer.h"
#include "menu/MainMenu.h"
#include "volumes/Volume.h"

#include <memory>
#include <optional>

class QSystemTrayIcon;

namespace tovrin {

class TovrinApp;

// The application in the system tray: its icon follows the state and its menu is drawn again
// whenever the state changes, and when it opens. A left click opens the same menu.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(TovrinApp& app, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Shows the icon; when after a grace period the desktop still has no tray, says so with
    // noTrayFound() (a panel may start after the program at login).
    void show();
    // The tray's context menu, and the menu a click on the icon opens.
    QMenu* menu() const { return m_context.menu.get(); }
    QMenu* popupMenu() const { return m_popup.menu.get(); }
    QSystemTrayIcon* systemTrayIcon() const { return m_tray; }

signals:
    void noTrayFound();

private:
    // A menu and what it was last drawn from.
    struct ShownMenu {
        std::unique_ptr<QMenu> menu = std::make_unique<QMenu>();
        MenuRenderer::Drawer drawer = MenuRenderer::Drawer::qt;
        bool drawn = false;
        QString description;
        QList<Volume> volumes;
    };

    void update();
    void draw(ShownMenu& shown, const QList<MenuEntry>& entries);

    TovrinApp& m_app;
    ShownMenu m_context;
    ShownMenu m_popup;
    QSystemTrayIcon* m_tray;
    // What the icon shows now: it is only drawn again when that changes.
    std::optional<std::pair<MainMenu::Symbol, bool>> m_shownIcon;
    // Changes come in bursts (a refresh publishes per volume): one redraw per turn of the loop,
    // never from inside the command that caused it.
    QTimer m_updateTimer;
};

} // namespace tovrin
