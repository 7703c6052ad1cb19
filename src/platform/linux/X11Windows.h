#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

#include <sys/types.h>

struct xcb_connection_t;

namespace tovrin {

// The top-level windows of the X display (X11 or XWayland), as the window manager lists them, and
// the request to close one that a title bar's close button sends: what makes a process an
// application on Linux, and how it is asked to quit so that it can ask to save.
class X11Windows {
public:
    using Window = std::uint32_t;

    // Absent without a display to connect to.
    static std::unique_ptr<X11Windows> connect(const QString& display = QString());
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    // Whether the connection still works (the display may have gone).
    bool isUsable() const;
    // The top-level windows a process of this machine says it owns (_NET_WM_PID).
    QList<Window> windowsOf(pid_t pid);
    // Whether a window manager runs that closes windows on request (_NET_CLOSE_WINDOW).
    bool windowManagerCloses();
    // Asks the window to close: through the window manager (_NET_CLOSE_WINDOW) when it offers
    // that, else the window's own WM_DELETE_WINDOW protocol. False when neither is possible.
    bool requestClose(Window window);

private:
    X11Windows(xcb_connection_t* connection, Window root);
    std::uint32_t atom(const char* name);
    QList<std::uint32_t> cardinals(Window window, std::uint32_t property, std::uint32_t type);
    QByteArray text(Window window, std::uint32_t property);
    QList<Window> topLevelWindows();

    xcb_connection_t* m_connection;
    Window m_root;
    QString m_host;
};

} // namespace tovrin
