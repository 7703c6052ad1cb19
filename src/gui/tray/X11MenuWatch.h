#pragma once

#include <QHash>
#include <QObject>
#include <QSet>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace tovrin {

// Tells when the menus other programs showed on the X display are all gone. libdbusmenu, which
// GTK's panels draw the tray menu with, never says that it closed the menu; the display does. It
// has a connection of its own, read from the event loop without waiting for the server.
class X11MenuWatch : public QObject {
    Q_OBJECT
public:
    // Watches the display DISPLAY names; without one it watches nothing.
    explicit X11MenuWatch(QObject* parent = nullptr);
    ~X11MenuWatch() override;

    bool isWatching() const { return m_connection != nullptr; }
    bool menuShown() const { return !m_menus.isEmpty(); }

signals:
    // The last menu shown went (a panel's menu with its submenus, or any other program's).
    void menusClosed();

private:
    void read();
    void mapped(quint32 window);
    void unmapped(quint32 window);

    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    quint32 m_windowType = 0;
    QSet<quint32> m_menuTypes;
    QHash<quint32, unsigned int> m_asked; // window → the request for its type, not answered yet
    QSet<quint32> m_menus;                // menus shown now
};

} // namespace tovrin
